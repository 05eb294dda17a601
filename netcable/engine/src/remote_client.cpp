// The client calls of the remote commands.
#include <algorithm>
#include <cstring>
#include <utility>

#include "norvalis/engine.h"
#include "norvalis/frame_io.h"
#include "norvalis/remote_commands.h"
#include "norvalis/wire_text.h"
#include "win32/files.h"

namespace norvalis {
namespace {

constexpr CallSites kClientSites{siteClientSendText, siteClientReceiveText, siteClientSendRecord};

// A longer text is cut so that the terminator fits: a field of 80 takes 79 characters.
template <std::size_t N>
void PutText(CHAR (&field)[N], const std::string& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// An answer value; a frame too long or malformed reads as an empty text.
std::string Next(FrameIo& io, std::size_t limit = kValueLimit) { return io.ReceiveText(limit).value_or(std::string()); }

// Takes one frame whatever it holds, so a bad number costs its value but not the place in the
// stream. A value outside T, such as 4294967296 for a DWORD, gives the fallback.
template <class T>
T NumberOr(FrameIo& io, T fallback) {
  const auto value = ParseDecimal(Next(io));
  return value && std::in_range<T>(*value) ? static_cast<T>(*value) : fallback;
}

Answer<bool> Truth(CallStatus status, bool value) { return {status == CallStatus::Answered && value, status}; }

}  // namespace

// Sends the code and arguments, waits for ccAnswerReady, then has readAnswer take the answer on
// the calling thread. readAnswer must read exactly the frames the server writes for this code. It
// does not run when the call is refused or the link goes first, so callers set default results
// beforehand.
CallStatus RemoteCommands::Run(std::uint8_t code, const std::vector<std::string>& arguments,
                               const std::function<bool(FrameIo&)>& readAnswer) {
  const std::uint32_t link = engine_.LinkNumber();  // read before the look at the link
  if (!engine_.LinkUp) return CallStatus::LinkLost;
  ConversationFloor& floor = engine_.floor();
  const auto state = floor.StateOfThisThread();
  // A call made while this thread waits for the floor (from a message pumped meanwhile) would be
  // put off past its caller's return, and one made while it serves the peer's copy session would
  // land amid that session's frames: it is refused instead.
  if (state == ConversationFloor::ThreadState::Waiting || state == ConversationFloor::ThreadState::Serving)
    return CallStatus::Busy;
  CallStatus status = CallStatus::LinkLost;
  const auto exchange = [&] {
    // Held from the request to the last answer frame. ExecMB takes the same mutex, so the frames
    // of two commands do not mix.
    MutexHold hold(engine_.sync().CommandMutex, siteClientCommandMutex, engine_.fatal());
    if (!engine_.StillOnLink(engine_.sync().CommandLinkLost, link)) return;
    FrameIo io(engine_.link(), engine_.fatal(), kClientSites);
    io.SendRecord(code);
    for (const auto& argument : arguments) io.SendText(argument);
    if (!WaitForAnswer()) return;  // the cable is not touched again
    status = readAnswer(io) ? CallStatus::Answered : CallStatus::LinkLost;
  };
  // Inside a conversation of its own this thread holds the floor already. Otherwise the floor runs
  // the exchange now or reports the lost link: a thread that is neither inside nor waiting is never
  // deferred.
  if (state == ConversationFloor::ThreadState::Inside)
    exchange();
  else if (floor.RunLocal(exchange) != ConversationFloor::Outcome::Ran)
    return CallStatus::LinkLost;
  return status;
}

// Each ccAnswerReady adds one count to the semaphore and each successful wait takes one, so
// listing batches that arrive ahead of the client are not merged.
bool RemoteCommands::WaitForAnswer() {
  return engine_.WaitForPeer(engine_.sync().AnswerEvent, engine_.sync().CommandLinkLost);
}

// False is both the peer's no and the value of a call without an answer; the status tells them
// apart.
Answer<bool> RemoteCommands::AskYesNo(std::uint8_t code, const std::vector<std::string>& arguments) {
  bool yes = false;
  const auto status = Run(code, arguments, [&](FrameIo& io) {
    yes = IsTrueText(Next(io));
    return true;
  });
  return Truth(status, yes);
}

// An unreadable number, a drive argument the server could not parse and a call without an answer
// all give -1.
Answer<std::int64_t> RemoteCommands::AskBytes(std::uint8_t code, int drive) {
  std::int64_t bytes = -1;
  const auto status = Run(code, {DecimalText(drive)}, [&](FrameIo& io) {
    bytes = NumberOr<std::int64_t>(io, -1);
    return true;
  });
  return {bytes, status};
}

// True says that the peer answered, not that its shell call succeeded. Fields that are not sent,
// hIcon among them, stay zero.
Answer<bool> RemoteCommands::RemoteFileInfo(const std::string& path, DWORD attributes, SHFILEINFOA& info,
                                            UINT infoSize, UINT flags) {
  info = SHFILEINFOA{};
  const auto status = Run(ccFileInfo, {path, DecimalText(attributes), DecimalText(infoSize), DecimalText(flags)},
                          [&](FrameIo& io) {
                            info.iIcon = NumberOr<int>(io, 0);
                            PutText(info.szDisplayName, Next(io));
                            PutText(info.szTypeName, Next(io));
                            // Left unread, this frame would be the first one the next command
                            // reads.
                            Next(io);  // the shell's result: not used
                            return true;
                          });
  return Truth(status, true);
}

Answer<DWORD> RemoteCommands::RemoteDrives() {
  DWORD mask = 0;
  const auto status = Run(ccGetDrives, {}, [&](FrameIo& io) {
    mask = NumberOr<DWORD>(io, 0);
    return true;
  });
  return {mask, status};
}

Answer<UINT> RemoteCommands::RemoteDriveType(const std::string& rootPath) {
  UINT type = DRIVE_UNKNOWN;
  const auto status = Run(ccDriveType, {rootPath}, [&](FrameIo& io) {
    type = NumberOr<UINT>(io, DRIVE_UNKNOWN);
    return true;
  });
  return {type, status};
}

Answer<bool> RemoteCommands::RemoteFolderExists(const std::string& path) {
  return AskYesNo(ccFolderExists, {path});
}

// Hands the listing over batch by batch and counts the decoded entries. onBatch runs inside the
// exchange with CommandMutex held, so it must not start another remote command: batches of this
// one may still be coming.
Answer<std::size_t> RemoteCommands::RemoteListFolder(const std::string& pattern, int mask,
                                                     const std::function<void(std::vector<ListingEntry>&&)>& onBatch) {
  std::size_t total = 0;
  const auto status = Run(ccListFolder, {pattern, DecimalText(mask)}, [&](FrameIo& io) {
    std::array<std::string, kListingBlocks> blocks;
    std::vector<ListingEntry> entries;  // reused while `onBatch` leaves it
    for (;;) {
      const std::size_t count = NumberOr<std::size_t>(io, 0);
      for (std::size_t block = 0; block < kListingBlocks; ++block) Next(io);  // the announced lengths
      for (std::size_t block = 0; block < kListingBlocks; ++block) blocks[block] = Next(io, kBlockLimits[block]);
      DecodeBatch(count, blocks, entries);
      // Counted before onBatch, which may move the entries out.
      total += entries.size();
      if (onBatch) onBatch(std::move(entries));
      // Only a short batch ends the listing, so one that fills its last batch exactly must be
      // followed by an empty one. An unreadable count reads as 0 and ends it too.
      if (count < kBatchEntries) return true;
      // The server announces each batch with its own ccAnswerReady. False makes Run report
      // LinkLost, with the total of the batches already handed over.
      if (!WaitForAnswer()) return false;
    }
  });
  return {total, status};
}

Answer<int> RemoteCommands::RemoteFindFirst(const std::string& path, int mask, std::int64_t& size) {
  size = 0;
  int code = kNoAnswerCode;
  const auto status = Run(ccFindFirst, {path, DecimalText(mask)}, [&](FrameIo& io) {
    size = NumberOr<std::int64_t>(io, 0);
    code = NumberOr<int>(io, kNoAnswerCode);
    return true;
  });
  return {code, status};
}

Answer<bool> RemoteCommands::RemoteFileExists(const std::string& path) {
  return AskYesNo(ccFileExists, {path});
}

Answer<bool> RemoteCommands::RemoteCreateFolder(const std::string& path) {
  return AskYesNo(ccCreateFolder, {path});
}

// The server deletes nothing unless each piece is an absolute path on one of its drives: with both
// drives present C:\a;D:\b; passes, while C:\a;;D:\b is refused for its empty piece.
Answer<bool> RemoteCommands::RemoteDelete(const std::string& sourceList) {
  return AskYesNo(ccDelete, {sourceList});
}

// Each argument must be one absolute path on the peer's drives; a list of several gets a no.
Answer<bool> RemoteCommands::RemoteRename(const std::string& oldPath, const std::string& newPath) {
  return AskYesNo(ccRename, {oldPath, newPath});
}

Answer<int> RemoteCommands::RemoteFindFile(const std::string& pattern, int mask, ListingEntry& found) {
  found = {};
  int code = kNoAnswerCode;
  const auto status = Run(ccFindFile, {pattern, DecimalText(mask)}, [&](FrameIo& io) {
    // Parsed without NumberOr so that an unreadable result is not mistaken for the 0 that four
    // more frames follow.
    const auto result = ParseDecimal32(Next(io));
    code = result.value_or(kNoAnswerCode);
    // The entry follows only a result the server wrote as 0.
    if (result && *result == 0) {
      found.name = Next(io);
      found.size = NumberOr<std::int64_t>(io, 0);
      found.attributes = NumberOr<std::uint32_t>(io, 0);
      found.time = Next(io);
    }
    return true;
  });
  return {code, status};
}

// The peer makes the folder its current one before counting. A folder it cannot enter comes back
// as zero totals with the value true.
Answer<bool> RemoteCommands::RemoteFolderTotals(const std::string& folder, FolderTotals& totals) {
  totals = {};
  const auto status = Run(ccFolderTotals, {folder}, [&](FrameIo& io) {
    totals.files = NumberOr<std::int64_t>(io, 0);
    totals.folders = NumberOr<std::int64_t>(io, 0);
    totals.bytes = ParseTotal(Next(io)).value_or(0);
    return true;
  });
  return Truth(status, true);
}

Answer<std::int64_t> RemoteCommands::RemoteDiskSize(int drive) {
  return AskBytes(ccDiskSize, drive);
}

Answer<std::int64_t> RemoteCommands::RemoteDiskFree(int drive) {
  return AskBytes(ccDiskFree, drive);
}

}  // namespace norvalis
