// Two PCs that run copy sessions without a window: each serves the other's remote commands and copy
// requests, its panes are selections the test sets, its overwrite prompts are answered from a
// script, and what the session does to its window (lock, unlock, relist) is counted.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange_rig.h"
#include "norvalis/copy_sessions.h"

namespace norvalis::testing {

struct SessionSide : PromptScript {
  Engine* engine = nullptr;
  std::mutex mutex;
  PaneSelection local;
  PaneSelection remote;
  std::atomic<int> locks{0};
  std::atomic<int> unlocks{0};
  std::atomic<int> localRefreshes{0};
  std::atomic<int> remoteRefreshes{0};
  // Served sessions that a fatal report ended.
  std::atomic<int> servedStops{0};
  std::function<void(int note)> onNote;
  std::unique_ptr<RemoteCommandServer> server;
  std::unique_ptr<RemoteCommands> client;
  std::unique_ptr<CopySessions> sessions;
};

// One PC that runs and serves copy sessions.
class SessionPc {
 public:
  SessionPc(std::string name, std::shared_ptr<cablelib::CableEnd> end, std::uint32_t clock, double clockScale = 0.01);
  ~SessionPc();
  TestPc& pc() { return *pc_; }
  SessionSide& side() { return *side_; }

 private:
  std::shared_ptr<SessionSide> side_ = std::make_shared<SessionSide>();
  std::unique_ptr<TestPc> pc_;
};

class SessionPcs {
 public:
  SessionPcs(std::shared_ptr<cablelib::CableEnd> endA, std::shared_ptr<cablelib::CableEnd> endB)
      : a_("PC-A", std::move(endA), 1000), b_("PC-B", std::move(endB), 2000) {}

  TestPc& a() { return a_.pc(); }
  TestPc& b() { return b_.pc(); }
  TestPc& other(TestPc& pc) { return &pc == &a() ? b() : a(); }
  SessionSide& side(TestPc& pc) { return &pc == &a() ? a_.side() : b_.side(); }

  void SetPanes(TestPc& pc, PaneSelection local, PaneSelection remote);
  // B4Click or B3Click on `pc`'s user-interface thread; the future tells whether a fatal report
  // ended it.
  std::future<bool> Push(TestPc& pc);
  std::future<bool> Pull(TestPc& pc);
  // Both sides are out of their sessions: idle flags at 1, the window unlocked as often as locked
  // and SessionMutex free on both.
  bool SettledAfterSessions();
  // The session ended within the bound, by a fatal report or not as `stopped` says.
  static bool Done(std::future<bool>& session, bool stopped = false);

 private:
  SessionPc a_;
  SessionPc b_;
};

PaneItem Dir(const std::string& path);
PaneItem File(const std::string& path);

// What a tree holds: per relative path, "dir" or the content, the DOS date and the attributes.
struct TreeEntry {
  std::string content;
  int age = 0;
  int attributes = 0;
  bool operator==(const TreeEntry&) const = default;
};
std::map<std::string, TreeEntry> TreeOf(TestPc& pc, const std::string& windowsFolder);

}  // namespace norvalis::testing
