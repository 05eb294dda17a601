// The watcher of the remote machine window: every 300 ms of machine time it looks whether the peer
// is gone and no view handler of either side runs; then it raises LINK_EVENT_CLOSE_REMOTE once
// through the link-event callback and ends. Stopping it ends it at once, also while it waits.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "win32/types.h"

namespace orvex {

class RemoteWatcher {
 public:
  static constexpr DWORD kPollMs = 300;

  // `idle` says whether the peer is gone and nothing is busy; `raise` is called once when it is.
  RemoteWatcher(std::function<bool()> idle, std::function<void()> raise);
  // Stops and joins the thread.
  ~RemoteWatcher();
  RemoteWatcher(const RemoteWatcher&) = delete;
  RemoteWatcher& operator=(const RemoteWatcher&) = delete;

  void Stop();
  bool Running() const { return running_; }

 private:
  void Run();

  std::function<bool()> idle_;
  std::function<void()> raise_;
  HANDLE quit_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace orvex
