/*
 * Runs a file exchange between two simulated PCs and makes the files it works on. ExchangePcs
 * joins two TestPcs, and the notes of each window go to its ExchangeSide, which answers prompts
 * from a script before the test's own callback sees the note. Exchange posts SendFile and
 * ReceiveFile to the two user-interface threads and collects through futures whether a fatal
 * report ended either. The remaining functions create and inspect files on a PC's drive from the
 * host side.
 */
#include "exchange_rig.h"

#include <algorithm>
#include <sstream>

#include "formkit/file_routines.h"
#include "ui/message_box.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace norvalis::testing {

void PromptScript::Answer(std::initializer_list<int> answers) {
  std::lock_guard lock(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void PromptScript::Serve(Engine& engine, int note) {
  if (note == noteOverwritePrompt) {
    int answer = kAnswerCancel;
    {
      std::lock_guard lock(mutex_);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    ++prompts;
    engine.Notes.OverwriteAnswer = static_cast<std::int16_t>(answer);
    // Cleared after the answer is stored, so whoever waits for this flag to drop finds the answer
    // in place.
    engine.Notes.PromptPending = false;
  }
  if (note == noteProgress) engine.Notes.ProgressNotePending = false;
}

void ExchangeSide::Attach(Engine& engine) {
  engine_ = &engine;
  exchange = std::make_unique<FileExchange>(engine, session, [this] {
    // A look at the dialog uses up one hidden look; `showing` counts only once they are gone.
    if (hiddenLooks > 0) {
      --hiddenLooks;
      return false;
    }
    return showing.load();
  });
}

void ExchangeSide::HandleNote(int note) {
  // Notes can arrive while the PC is still being built, because its engine starts in the
  // constructor; until Attach there is no engine to serve.
  if (engine_) Serve(*engine_, note);
  if (onNote) onNote(note);
}

PcOptions ExchangePcs::Options(std::uint32_t clock, ExchangeSide& side) {
  PcOptions options = WithClock(clock);
  // The sides are declared before the PCs in ExchangePcs, so this reference outlives the window
  // that uses it.
  options.onNote = [&side](int note) { side.HandleNote(note); };
  return options;
}

ExchangePcs::ExchangePcs(std::shared_ptr<cablelib::CableEnd> endA, std::shared_ptr<cablelib::CableEnd> endB)
    : a_(std::make_unique<TestPc>("PC-A", std::move(endA), Options(1000, sideA_))),
      b_(std::make_unique<TestPc>("PC-B", std::move(endB), Options(2000, sideB_))) {
  sideA_.Attach(a_->engine());
  sideB_.Attach(b_->engine());
}

ExchangePcs::~ExchangePcs() {
  a_->Shutdown();
  b_->Shutdown();
  // The exchanges go on their user-interface threads, before the engines.
  a_->ui().Run([this] { sideA_.exchange.reset(); });
  b_->ui().Run([this] { sideB_.exchange.reset(); });
  a_.reset();
  b_.reset();
}

void ExchangePcs::StartSession(bool pull, const std::string& targetFolder) {
  // As a copy session's boundary does: a loss from now on ends the session's waits.
  for (TestPc* pc : {a_.get(), b_.get()}) {
    Engine& engine = pc->engine();
    engine.StillOnLink(engine.sync().SessionLinkLost, engine.LinkNumber());
  }
  a_->ui().Run([&] { sideA_.exchange->StartSession(pull, targetFolder); });
  b_->ui().Run([&] { sideB_.exchange->StartSession(pull, targetFolder); });
}

void ExchangePcs::FinishSession() {
  a_->ui().Run([&] { sideA_.exchange->FinishSession(); });
  b_->ui().Run([&] { sideB_.exchange->FinishSession(); });
}

std::future<bool> ExchangePcs::RunStopping(TestPc& pc, std::function<void()> body) {
  // Shared because std::function needs a copyable body and a promise cannot be copied. Catching
  // FatalStop below keeps it out of Qt's event loop.
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  pc.ui().Post([done, body = std::move(body)] {
    try {
      body();
      done->set_value(false);
    } catch (const FatalStop&) {
      done->set_value(true);
    }
  });
  return result;
}

ExchangePcs::Outcome ExchangePcs::Exchange(TestPc& sender, const std::string& source, const std::string& destination,
                                           std::chrono::milliseconds bound) {
  TestPc& receiver = &sender == a_.get() ? *b_ : *a_;
  FileExchange& sending = *side(sender).exchange;
  FileExchange& receiving = *side(receiver).exchange;
  // The texts are captured by value: after a timeout Exchange returns while the body may still
  // run. Both bodies are posted before either is waited for, since the two sides need each other.
  auto sent = RunStopping(sender, [&sending, source, destination] { sending.SendFile(source, destination); });
  auto received = RunStopping(receiver, [&receiving] { receiving.ReceiveFile(); });
  Outcome outcome;
  // Each wait has the whole bound, so both together may take twice as long.
  if (sent.wait_for(bound) != std::future_status::ready || received.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "the exchange did not end";
    return outcome;
  }
  outcome.senderStopped = sent.get();
  outcome.receiverStopped = received.get();
  return outcome;
}

std::filesystem::path HostPath(TestPc& pc, const std::string& windowsPath) {
  // Drops the drive part: C:\In\a.txt becomes In/a.txt under the drive's folder. The letter itself
  // is not looked at, and a text shorter than three characters throws.
  std::string relative = windowsPath.substr(3);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return DriveC(pc) / relative;
}

void MakeFile(TestPc& pc, const std::string& path, const std::string& content, DWORD attributes, int age) {
  WriteFile(HostPath(pc, path), content);
  pc.OnMachine([&] {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    formkit::FileSetDate(file, age);
    CloseHandle(file);
    // Comes last, since a read-only file could not be opened for writing above. Zero leaves the
    // attributes as they are.
    if (attributes) SetFileAttributesA(path.c_str(), attributes);
  });
}

const Markers& HugeMarkers() {
  // Two texts straddle a power of two: two-gib has 3 bytes below 2^31 and 4 from there on,
  // four-gib has 5 below 2^32 and 3 from there on. the-end fills the last 7 bytes of the file.
  static const Markers markers = {
      {(std::uint64_t{1} << 31) - 3, "two-gib"}, {(std::uint64_t{1} << 32) - 5, "four-gib"}, {kHugeSize - 7, "the-end"}};
  return markers;
}

void WriteHuge(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).close();
  std::filesystem::resize_file(file, kHugeSize);
  // Opened for reading too, because opening for writing alone would truncate the file and lose its
  // size.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [at, text] : HugeMarkers())
    out.seekp(static_cast<std::streamoff>(at)).write(text.data(), static_cast<std::streamsize>(text.size()));
}

Markers MarkersIn(const std::filesystem::path& file) {
  Markers found;
  std::ifstream in(file, std::ios::binary);
  for (const auto& [at, text] : HugeMarkers()) {
    std::string read(text.size(), '\0');
    in.seekg(static_cast<std::streamoff>(at)).read(read.data(), static_cast<std::streamsize>(read.size()));
    found.emplace_back(at, read);
  }
  return found;
}

std::string ReadHost(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (FileExchange::IsTemporaryName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace norvalis::testing
