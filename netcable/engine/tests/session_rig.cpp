/*
 * Drives copy sessions between PCs from a test, with the engine callbacks and session hooks of a
 * PC meeting in one SessionSide. The session objects are created on the UI thread and freed there
 * after Shutdown. A test sets the panes, starts a push or pull, checks its future with Done, and
 * can then wait for both PCs to settle. TreeOf captures a folder for comparison.
 */
#include "session_rig.h"

#include <algorithm>

#include "formkit/file_routines.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace norvalis::testing {
namespace {

// The callbacks are set up before the objects they reach, so they test those pointers first; the
// captured shared_ptr keeps the side alive for them.
PcOptions Options(std::uint32_t clock, double clockScale, const std::shared_ptr<SessionSide>& side) {
  PcOptions options = WithClock(clock);
  options.clockScale = clockScale;
  options.serve = [side](std::uint8_t code) {
    if (side->server) side->server->ExecMB(code);
  };
  options.onNote = [side](int note) {
    if (side->engine) side->Serve(*side->engine, note);
    if (side->onNote) side->onNote(note);
  };
  options.onCopyRequest = [side](int code, std::uint32_t link) {
    // A served request has no future to carry a fatal stop, so it is counted and goes no further.
    try {
      if (side->sessions) side->sessions->HandleCopyRequest(code, link);
    } catch (const FatalStop&) {
      ++side->servedStops;
    }
  };
  return options;
}

}  // namespace

SessionPc::SessionPc(std::string name, std::shared_ptr<cablelib::CableEnd> end, std::uint32_t clock, double clockScale)
    : pc_(std::make_unique<TestPc>(std::move(name), std::move(end), Options(clock, clockScale, side_))) {
  SessionSide& side = *side_;
  pc_->ui().Run([&] {
    Engine& engine = pc_->engine();
    side.server = std::make_unique<RemoteCommandServer>(engine);
    side.client = std::make_unique<RemoteCommands>(engine);
    CopySessionHooks hooks;
    hooks.localSelection = [&side] {
      std::lock_guard lock(side.mutex);
      return side.local;
    };
    hooks.remoteSelection = [&side] {
      std::lock_guard lock(side.mutex);
      return side.remote;
    };
    hooks.lockWindow = [&side] { ++side.locks; };
    hooks.unlockWindow = [&side] { ++side.unlocks; };
    hooks.refreshLocal = [&side] { ++side.localRefreshes; };
    hooks.refreshRemote = [&side] { ++side.remoteRefreshes; };
    hooks.progressShowing = [] { return true; };
    side.sessions = std::make_unique<CopySessions>(engine, *side.client, std::move(hooks));
    side.engine = &engine;
  });
}

// Order matters: after Shutdown, the UI thread frees the sessions before the client they were
// built with, and the PC whose engine they use goes last.
SessionPc::~SessionPc() {
  pc_->Shutdown();
  pc_->ui().Run([side = side_] {
    side->engine = nullptr;
    side->sessions.reset();
    side->client.reset();
    side->server.reset();
  });
  pc_.reset();
}

void SessionPcs::SetPanes(TestPc& pc, PaneSelection local, PaneSelection remote) {
  SessionSide& chosen = side(pc);
  std::lock_guard lock(chosen.mutex);
  chosen.local = std::move(local);
  chosen.remote = std::move(remote);
}

std::future<bool> SessionPcs::Push(TestPc& pc) {
  return ExchangePcs::RunStopping(pc, [&side = side(pc)] { side.sessions->B4Click(); });
}

std::future<bool> SessionPcs::Pull(TestPc& pc) {
  return ExchangePcs::RunStopping(pc, [&side = side(pc)] { side.sessions->B3Click(); });
}

// get() empties the future, so a finished session can be checked only once; after a timeout the
// future stays valid.
bool SessionPcs::Done(std::future<bool>& session, bool stopped) {
  if (session.wait_for(kBound) != std::future_status::ready) return false;
  return session.get() == stopped;
}

bool SessionPcs::SettledAfterSessions() {
  const auto settled = [this](TestPc& pc) {
    SessionSide& s = side(pc);
    // Equal counts also hold at 0 and 0, so this shows that no lock is outstanding, not that a
    // session ran.
    if (!pc.engine().Notes.CopyDialogIdle || !pc.engine().Notes.ServeDialogIdle || s.locks != s.unlocks) return false;
    return pc.OnMachine([&] {
      HANDLE mutex = pc.engine().sync().SessionMutex;
      // A zero timeout only probes the mutex. The thread that takes it must release it, hence one
      // OnMachine call for both.
      if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) return false;
      ReleaseMutex(mutex);
      return true;
    });
  };
  return Eventually([&] { return settled(a()) && settled(b()); });
}

PaneItem Dir(const std::string& path) { return {"dir", path}; }
PaneItem File(const std::string& path) { return {"file", path}; }

std::map<std::string, TreeEntry> TreeOf(TestPc& pc, const std::string& windowsFolder) {
  std::map<std::string, TreeEntry> tree;
  const std::filesystem::path root = HostPath(pc, windowsFolder);
  std::error_code error;
  // With the error code, a root that cannot be opened gives an empty map instead of an exception.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    if (entry.path().filename().string().starts_with(".norsuite")) continue;  // the layer's own
    std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[relative] = {"dir"};
      continue;
    }
    // The formkit calls take the PC's own path: under C:\OUT, sub/a.txt becomes C:\OUT\sub\a.txt.
    // The content is read by host path.
    std::string windows = relative;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    const std::string path = windowsFolder + "\\" + windows;
    tree[relative] = pc.OnMachine([&] {
      return TreeEntry{ReadHost(entry.path()), formkit::FileAge(path), formkit::FileGetAttr(path)};
    });
  }
  return tree;
}

}  // namespace norvalis::testing
