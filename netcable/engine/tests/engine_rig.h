// PCs for the engine tests: a machine, a user-interface thread with an event loop, the window's
// message log and an engine, joined to another PC by a real cable stand-in.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cablelib/cable_end.h"
#include "norvalis/engine.h"
#include "testing/eventually.h"
#include "testing/temp_machine.h"

namespace norvalis::testing {

constexpr auto kBound = std::chrono::seconds(30);

// Polls `done` until it holds or the bound has passed.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = kBound);

// Thrown by RecordingReporter: ends the failing thread the way the program would end.
struct FatalStop {};

class RecordingReporter : public FatalReporter {
 public:
  struct Entry {
    std::string text;
    int site;
  };
  [[noreturn]] void Report(const std::string& text, int site) override;
  std::vector<Entry> reports() const;
  // Runs at each report, before it is recorded: what the program would leave behind at that moment.
  std::function<void()> onReport;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> reports_;
};

// A thread with a Qt event loop on `machine`: a PC's user-interface thread.
class UiThread {
 public:
  explicit UiThread(win32::Machine& machine);
  ~UiThread();

  // Runs `body` on the thread and returns its result.
  template <class Body>
  auto Run(Body body) -> decltype(body()) {
    std::packaged_task<decltype(body())()> task(std::move(body));
    auto result = task.get_future();
    Invoke([&] { task(); });
    return result.get();
  }
  // Runs `body` there later, without waiting.
  void Post(std::function<void()> body);

 private:
  void Invoke(const std::function<void()>& body);
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> context_;
};

// Shared by the PCs of one test: what happened, in order.
class EventLog {
 public:
  void Add(std::string event);
  std::vector<std::string> events() const;
  // Position of `event`, or -1.
  int IndexOf(const std::string& event) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

struct PcOptions {
  std::uint32_t clock = 1000;
  bool arbitrate = true;
  // Timer1's fill action; by default it logs "<name> fill start" and "<name> fill end".
  std::function<void()> fill;
  std::function<void(std::uint8_t code)> serve;
  bool start = true;
  double clockScale = 0.01;
  // Runs on the user-interface thread for each note the window receives, after it was recorded.
  std::function<void(int note)> onNote;
  // ... and for each copy request (0x0432), with the link number it came on.
  std::function<void(int code, std::uint32_t link)> onCopyRequest;
};

inline PcOptions WithClock(std::uint32_t clock) {
  PcOptions options;
  options.clock = clock;
  return options;
}

class TestPc {
 public:
  TestPc(std::string name, std::shared_ptr<cablelib::CableEnd> end, PcOptions options = {},
         EventLog* log = nullptr);
  ~TestPc();

  const std::string& name() const { return name_; }
  win32::Machine& machine() { return pc_.machine(); }
  Engine& engine() { return *engine_; }
  UiThread& ui() { return *ui_; }
  RecordingReporter& reporter() { return reporter_; }

  // The notes (0x040A) the engine posted, oldest first, and the copy requests (0x0432).
  std::vector<int> notes() const;
  std::vector<int> copyRequests() const;
  int Count(int note) const;
  // Waits until the engine posted `note` `times` times in all.
  bool WaitForNote(int note, int times = 1);
  // Runs `body` on this PC's machine, on the calling thread.
  template <class Body>
  auto OnMachine(Body body) -> decltype(body()) {
    win32::MachineScope scope(machine());
    return body();
  }
  void Shutdown();

 private:
  class Window;
  std::string name_;
  suite::TempMachine pc_;
  RecordingReporter reporter_;
  std::unique_ptr<UiThread> ui_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Engine> engine_;
};

// A fresh rendezvous folder for a socket cable, gone with the object.
class SocketCable {
 public:
  SocketCable();
  std::shared_ptr<cablelib::CableEnd> End() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  suite::TempMachine holder_{"cable"};
  std::filesystem::path folder_ = holder_.folder() / "netcable";
};

// Both PCs have reached "up": the remote pane is ready on each.
inline bool BothUp(TestPc& a, TestPc& b) {
  return a.WaitForNote(noteStatusCleared) && b.WaitForNote(noteStatusCleared);
}

}  // namespace norvalis::testing
