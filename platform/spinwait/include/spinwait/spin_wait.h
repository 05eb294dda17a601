// Brief busy-waiting before sleeping. In a dialogue between threads or processes the next frame or
// answer usually comes within tens of microseconds, while waking a thread that went to sleep costs
// about as much again (far more on a virtual machine): a waiter that keeps looking for a short
// while first answers sooner, and a waiter with nothing coming sleeps after the same short while.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace spinwait {

// How long a waiter keeps looking before it sleeps: longer than a peer takes over one small file.
constexpr std::chrono::microseconds kBudget{400};

// Calls `ready` until it returns true or `budget` passes; returns its last result.
template <typename Ready>
bool SpinUntil(Ready&& ready, std::chrono::nanoseconds budget = kBudget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  for (unsigned round = 0;; ++round) {
    if (ready()) return true;
    if ((round & 15) == 15 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// A count of changes to state guarded by a lock, which a waiter can look at without the lock. The
// changer bumps it after each change; a waiter that found nothing to do looks for a bump a while
// before it sleeps on its condition variable.
class ChangeCount {
 public:
  void Bump() { count_.fetch_add(1, std::memory_order_release); }

  // Called with `lock` held: lets go of it, looks for a bump for up to `budget` and takes the lock
  // again. True when something changed meanwhile.
  template <typename Lock>
  bool SpinUnlocked(Lock& lock, std::chrono::nanoseconds budget = kBudget) const {
    const auto seen = count_.load(std::memory_order_acquire);
    lock.unlock();
    const bool moved = SpinUntil([&] { return count_.load(std::memory_order_acquire) != seen; }, budget);
    lock.lock();
    return moved;
  }

 private:
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace spinwait
