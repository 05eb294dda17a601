// Objects a thread can wait for, and the one lock that orders all waits.
//
// Every waitable's state is guarded by SyncLock(), so WaitForMultipleObjects can take several
// objects at once without a lock order. A waiting thread registers its own condition variable with
// each object it waits for; a state change wakes exactly the threads that wait for that object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "handles.h"

namespace win32::detail {

std::mutex& SyncLock();

struct Waiter {
  std::condition_variable wake;
  // Set with every wake, so the waiter can look for it without the lock before it sleeps.
  std::atomic<bool> poked{false};
};

class Waitable : public KernelObject {
 public:
  // The members below are called with SyncLock() held.

  // True when a wait by `threadId` would be satisfied now.
  virtual bool signalled(DWORD threadId) const = 0;
  // Takes the signal for `threadId` (resets an auto-reset event, counts a semaphore down, owns a
  // mutex). True when the signal came from a mutex whose owner ended without releasing it.
  virtual bool acquire(DWORD threadId) = 0;

  void addWaiter(Waiter* waiter) { waiters_.push_back(waiter); }
  void removeWaiter(Waiter* waiter) { std::erase(waiters_, waiter); }
  std::size_t waiterCount() const { return waiters_.size(); }

 protected:
  void wakeWaiters() {
    for (Waiter* waiter : waiters_) {
      waiter->poked.store(true, std::memory_order_release);
      waiter->wake.notify_one();
    }
  }

 private:
  std::vector<Waiter*> waiters_;
};

}  // namespace win32::detail
