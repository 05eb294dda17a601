// Brief busy-waiting before sleeping. In a dialogue between threads or processes the next frame or
// answer usually comes within tens of microseconds, while waking a thread that went to sleep costs
// about as much again (far more on a virtual machine): a waiter that keeps looking for a short
// while first answers sooner, and a waiter with nothing coming sleeps after the same short while.
#pragma once

#include <chrono>

namespace spinwait {

// How long a waiter keeps looking before it sleeps.
constexpr std::chrono::microseconds kBudget{100};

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

}  // namespace spinwait
