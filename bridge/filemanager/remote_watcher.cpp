/*
 * Polls idle_ on its own thread until it answers true or quit_ is set.
 */
#include "remote_watcher.h"

#include "win32/sync.h"
#include "win32/threads.h"

namespace orvex {

// The event is manual-reset, so one Stop satisfies whichever wait in Run comes next.
RemoteWatcher::RemoteWatcher(std::function<bool()> idle, std::function<void()> raise)
    : idle_(std::move(idle)), raise_(std::move(raise)), quit_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = win32::StartThread([this] { Run(); });
}

RemoteWatcher::~RemoteWatcher() {
  Stop();
  // Joined before quit_ is closed, because Run still waits on that handle.
  if (thread_.joinable()) thread_.join();
  CloseHandle(quit_);
}

void RemoteWatcher::Stop() { SetEvent(quit_); }

void RemoteWatcher::Run() {
  while (WaitForSingleObject(quit_, 0) != WAIT_OBJECT_0) {
    if (idle_()) {
      raise_();
      break;
    }
    if (WaitForSingleObject(quit_, kPollMs) == WAIT_OBJECT_0) break;
  }
  running_ = false;
}

}  // namespace orvex
