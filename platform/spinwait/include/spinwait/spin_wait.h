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
// A thread that slept longer than this after its last look found nothing is in a quiet spell: it
// does not look again on its next wait, but sleeps at once. Its wake-up usually starts a short
// chain of hand-overs between sleeping threads, and on a virtual machine with fewer processors
// behind it than it shows, a thread spinning meanwhile holds back the very thread it waits for
// (a request after a pause took 2 ms instead of 0.2).
constexpr std::chrono::microseconds kQuietSpell{1000};

namespace detail {
// When this thread's last look found nothing (or was skipped); empty after one that found it.
inline thread_local std::chrono::steady_clock::time_point lastFruitlessLook{};
}  // namespace detail

// Calls `ready` until it returns true or `budget` passes; returns its last result. In a quiet
// spell, calls it once.
template <typename Ready>
bool SpinUntil(Ready&& ready, std::chrono::nanoseconds budget = kBudget) {
  using Clock = std::chrono::steady_clock;
  auto& fruitless = detail::lastFruitlessLook;
  const auto start = Clock::now();
  if (fruitless != Clock::time_point{} && start - fruitless > kQuietSpell) {
    const bool found = ready();
    fruitless = found ? Clock::time_point{} : start;
    return found;
  }
  const auto until = start + budget;
  for (unsigned round = 0;; ++round) {
    if (ready()) {
      fruitless = {};
      return true;
    }
    if ((round & 15) == 15) {
      const auto now = Clock::now();
      if (now >= until) {
        fruitless = now;
        return false;
      }
    }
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
