// Two PCs that exchange files: each side has its session variables and a FileExchange; a thin
// harness runs SendFile on one PC's user-interface thread and ReceiveFile on the other's, answers
// the overwrite prompt from a script and lets a test act on the notes a PC's window receives.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "command_rig.h"
#include "norvalis/file_exchange.h"

namespace norvalis::testing {

// Answers the overwrite prompts of a PC's window from a script (cancelled when it runs out) and
// takes the progress notes as the window would.
class PromptScript {
 public:
  std::atomic<int> prompts{0};
  // Answers for the overwrite prompts to come, in order.
  void Answer(std::initializer_list<int> answers);
  void Serve(Engine& engine, int note);

 private:
  std::mutex mutex_;
  std::deque<int> answers_;
};

class ExchangeSide : public PromptScript {
 public:
  SessionVariables session;
  std::unique_ptr<FileExchange> exchange;
  // The copy dialog shows (progress notes go out).
  std::atomic<bool> showing{true};
  // The dialog counts as hidden for this many more looks at it.
  std::atomic<int> hiddenLooks{0};
  // Called on the user-interface thread for every note, after a prompt was answered.
  std::function<void(int note)> onNote;

  void Attach(Engine& engine);
  void HandleNote(int note);

 private:
  Engine* engine_ = nullptr;
};

class ExchangePcs {
 public:
  ExchangePcs(std::shared_ptr<cablelib::CableEnd> endA, std::shared_ptr<cablelib::CableEnd> endB);
  ~ExchangePcs();

  TestPc& a() { return *a_; }
  TestPc& b() { return *b_; }
  ExchangeSide& side(TestPc& pc) { return &pc == a_.get() ? sideA_ : sideB_; }

  // Both PCs start a session; in a pull the receiver started it and `targetFolder` is its folder.
  void StartSession(bool pull, const std::string& targetFolder = {});
  void FinishSession();

  struct Outcome {
    bool senderStopped = false;    // a fatal report ended SendFile
    bool receiverStopped = false;  // ... ReceiveFile
  };
  // SendFile(source, destination) on `sender` and ReceiveFile on the other PC, at once.
  Outcome Exchange(TestPc& sender, const std::string& source, const std::string& destination,
                   std::chrono::milliseconds bound = kBound);
  // Runs `body` on the user-interface thread of `pc` and reports whether a fatal report ended it.
  static std::future<bool> RunStopping(TestPc& pc, std::function<void()> body);

 private:
  static PcOptions Options(std::uint32_t clock, ExchangeSide& side);
  ExchangeSide sideA_;
  ExchangeSide sideB_;
  std::unique_ptr<TestPc> a_;
  std::unique_ptr<TestPc> b_;
};

// The host path of a Windows path on `pc`'s drive C:.
std::filesystem::path HostPath(TestPc& pc, const std::string& windowsPath);
// Makes a file through the Win32 layer of `pc` with a date (DOS date-time) and attributes.
constexpr int kFileAge = (((2022 - 1980) << 9 | 3 << 5 | 9) << 16) | (8 << 11 | 30 << 5 | 12 / 2);
void MakeFile(TestPc& pc, const std::string& path, const std::string& content, DWORD attributes = 0,
              int age = kFileAge);

// A sparse file past 4 GiB with texts at a few places, and the texts a file holds at those places.
constexpr std::uint64_t kHugeSize = (std::uint64_t{1} << 32) + 70'000;
using Markers = std::vector<std::pair<std::uint64_t, std::string>>;
const Markers& HugeMarkers();
void WriteHuge(const std::filesystem::path& file);
Markers MarkersIn(const std::filesystem::path& file);

// Host-side checks of a PC's drive C:.
std::string ReadHost(const std::filesystem::path& file);
// The names in `folder` that the exchange uses for its temporary files.
std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder);

}  // namespace norvalis::testing
