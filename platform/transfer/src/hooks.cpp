// Test hooks and the request log of one cable end.
#include <cctype>
#include <cstdio>
#include <fstream>

#include "transfer/cable.h"

namespace transfer {
namespace {

// Compares byte by byte and stops at the first difference. Names of different lengths never match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const char* KindName(LogEntry::Kind kind) {
  switch (kind) {
    case LogEntry::Kind::PacketSent: return "packet-sent";
    case LogEntry::Kind::PacketRefused: return "packet-refused";
    case LogEntry::Kind::PacketDelivered: return "packet-delivered";
    case LogEntry::Kind::PushSent: return "push-sent";
    case LogEntry::Kind::PushReceived: return "push-received";
  }
  return "?";
}

}  // namespace

// Arming restarts the count, so n = 3 lets the next two packets pass and drops the peer after the
// third. Zero turns the hook off.
void Hooks::DropAfterPackets(std::uint32_t n) {
  std::lock_guard lock(mutex_);
  dropAfterPackets_ = n;
  packetsSent_ = 0;
}

void Hooks::DropBeforeReply(std::uint32_t k) {
  std::lock_guard lock(mutex_);
  dropBeforeReply_ = k;
  repliesSent_ = 0;
}

void Hooks::FailWriteOf(std::string name) {
  std::lock_guard lock(mutex_);
  failWriteName_ = std::move(name);
}

void Hooks::ShortBlock(std::uint32_t bytes) {
  std::lock_guard lock(mutex_);
  blockLimit_ = bytes;
}

// Headers and blocks go into separate queues, each keeping its order from the list. An empty list
// still leaves scripted_ true, so Scripted() can hold while both queues are empty.
void Hooks::ScriptDownload(std::vector<DownloadStep> steps) {
  std::lock_guard lock(mutex_);
  scripted_ = true;
  headerSteps_.clear();
  blockSteps_.clear();
  for (auto& step : steps) (step.header ? headerSteps_ : blockSteps_).push_back(std::move(step));
}

void Hooks::ScriptUploadChecks(std::vector<MULTIFILE_CHECK> checks) {
  std::lock_guard lock(mutex_);
  checks_ = std::move(checks);
}

void Hooks::LogTo(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  logFile_ = std::move(file);
}

void Hooks::KeepLog() {
  std::lock_guard lock(mutex_);
  keepLog_ = true;
}

std::vector<LogEntry> Hooks::Log() const {
  // logOrder_ comes before mutex_, here and in ClearLog; taking them in opposite orders could
  // deadlock.
  std::lock_guard order(logOrder_);
  std::lock_guard lock(mutex_);
  return log_;
}

void Hooks::ClearLog() {
  std::lock_guard order(logOrder_);
  std::lock_guard lock(mutex_);
  log_.clear();
}

void Hooks::Record(LogEntry entry) {
  std::lock_guard lock(mutex_);
  if (!logFile_.empty()) {
    // Opened for appending and closed again for each entry, so a line is handed to the file before
    // Record returns.
    std::ofstream out(logFile_, std::ios::app);
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", unsigned(entry.firstWord));
    out << KindName(entry.kind) << ' ' << word << ' ' << entry.length << ' ' << (entry.ok ? "ok" : "failed") << ' '
        << entry.path << '\n';
  }
  // Must come last: the move empties entry.path, which the file line above still needs.
  if (keepLog_) log_.push_back(std::move(entry));
}

Hooks::PacketFate Hooks::BeforePacket(std::uint32_t firstWord) {
  std::lock_guard lock(mutex_);
  // True for just the two highest words, 0xFFFFFFFE and 0xFFFFFFFF.
  const bool reply = firstWord >= 0xFFFFFFFEu;
  // With dropBeforeReply_ at 2, the first reply goes on to the packet count below; the second
  // returns here and is not counted as a packet.
  if (reply && dropBeforeReply_ && ++repliesSent_ == dropBeforeReply_) return PacketFate::DropInstead;
  // Equality makes this fire once: later packets push the count past the limit until the hook is
  // armed again.
  if (dropAfterPackets_ && ++packetsSent_ == dropAfterPackets_) return PacketFate::SendThenDrop;
  return PacketFate::Send;
}

bool Hooks::WriteFails(std::string_view windowsPath) const {
  std::lock_guard lock(mutex_);
  if (failWriteName_.empty()) return false;
  // Just the part after the last backslash counts, so "C:\data\Save.bin" matches a failWriteName_
  // of "save.bin". A path without a backslash is compared whole.
  const auto slash = windowsPath.find_last_of('\\');
  return SameNameIgnoringCase(slash == std::string_view::npos ? windowsPath : windowsPath.substr(slash + 1),
                              failWriteName_);
}

std::uint32_t Hooks::BlockLimit() const {
  std::lock_guard lock(mutex_);
  return blockLimit_;
}

bool Hooks::Scripted() const {
  std::lock_guard lock(mutex_);
  return scripted_;
}

std::optional<DownloadStep> Hooks::NextScriptedHeader() {
  std::lock_guard lock(mutex_);
  // An exhausted script gives nothing; the last step is not repeated.
  if (headerSteps_.empty()) return std::nullopt;
  DownloadStep step = std::move(headerSteps_.front());
  headerSteps_.erase(headerSteps_.begin());
  return step;
}

std::optional<MULTIFILE_CHECK> Hooks::NextScriptedCheck() {
  std::lock_guard lock(mutex_);
  if (checks_.empty()) return std::nullopt;
  const MULTIFILE_CHECK check = checks_.front();
  checks_.erase(checks_.begin());
  return check;
}

std::optional<DownloadStep> Hooks::NextScriptedBlock() {
  std::lock_guard lock(mutex_);
  if (blockSteps_.empty()) return std::nullopt;
  DownloadStep step = std::move(blockSteps_.front());
  blockSteps_.erase(blockSteps_.begin());
  return step;
}

}  // namespace transfer
