// A gate a test closes to hold another thread at a chosen point (a callback, a handler) and opens
// to let it go on. The held thread sleeps until the gate opens, never in steps of a pause.
#pragma once

#include <atomic>

namespace suite {

class Gate {
 public:
  void Close() { open_ = false; }
  void Open() {
    open_ = true;
    open_.notify_all();
  }
  void Set(bool open) { open ? Open() : Close(); }
  // Returns once the gate is open.
  void Pass() const {
    while (!open_.load()) open_.wait(false);
  }

 private:
  std::atomic<bool> open_{true};
};

}  // namespace suite
