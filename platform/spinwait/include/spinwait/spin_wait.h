// Brief busy-waiting before sleeping. In a dialogue between threads or processes the next frame or
// answer usually comes within tens of microseconds, while waking a thread that went to sleep costs
// about as much again (far more on a virtual machine): a waiter that keeps looking for a short
// while first answers sooner, and a waiter with nothing coming sleeps after the same short while.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace spinwait {

// How long a waiter keeps looking before it sleeps: longer than a peer takes over one small file.
constexpr std::chrono::microseconds kBudget{400};
// A thread that slept longer than this after its last look found nothing is in a quiet spell: it
// does not look again on its next wait, but sleeps at once. Its wake-up usually starts a short
// chain of hand-overs between sleeping threads, and on a virtual machine with fewer processors
// behind it than it shows, a thread spinning meanwhile holds back the very thread it waits for
// (a request after a pause took 2 ms instead of 0.2).
constexpr std::chrono::microseconds kQuietSpell{1000};
// A spinner whose clock jumped this far between two looks lost its processor meanwhile.
constexpr std::chrono::microseconds kPreemptedGap{500};
// After that every thread of the process sleeps at once on its waits for a spell: a chain of
// hand-overs with a spinner at every link needs a processor per link, and short of them the
// thread with the work queues behind the spinners (a small push took 800 us instead of 75 with
// five busy programs on eight processors, and 140 us without spinning). The first spell is short,
// as a lone jump is mostly the odd interruption; each jump soon after a spell ended doubles it.
constexpr std::chrono::milliseconds kFirstCrowdedSpell{5};
constexpr std::chrono::milliseconds kLongestCrowdedSpell{1000};
constexpr std::chrono::milliseconds kSoonAfterSpell{50};

// How often a spinner gives its processor to a thread queued on it. The thread a spinner hands its
// work to is mostly woken on the spinner's own processor (on a virtual machine the host may tell
// the scheduler of no better one), and waited there behind the spinner for the rest of its budget
// or its time slice: a small push took 900 us instead of 70 in runs of dozens.
constexpr std::chrono::microseconds kYieldEvery{10};

using Clock = std::chrono::steady_clock;

// The spells in which a process's threads do not spin, as its spinners lose their processors.
// Threads racing on it at worst spin a little more or less.
class CrowdedSpells {
 public:
  bool Crowded(Clock::time_point now) const { return now.time_since_epoch().count() < until_.load(kRelaxed); }
  // Until when the current (or last) spell lasts.
  Clock::time_point until() const { return Clock::time_point(Clock::duration(until_.load(kRelaxed))); }

  // A spinner lost its processor at `now`: a spell starts, twice the last one when that ended
  // only just before.
  void NotePreempted(Clock::time_point now) {
    const Clock::rep at = now.time_since_epoch().count();
    const Clock::rep last = spell_.load(kRelaxed);
    const bool soonAfter = last != 0 && at < until_.load(kRelaxed) + Ticks(kSoonAfterSpell);
    const Clock::rep spell = soonAfter ? std::min(2 * last, Ticks(kLongestCrowdedSpell)) : Ticks(kFirstCrowdedSpell);
    spell_.store(spell, kRelaxed);
    until_.store(at + spell, kRelaxed);
  }

 private:
  static constexpr auto kRelaxed = std::memory_order_relaxed;
  static constexpr Clock::rep Ticks(Clock::duration span) { return span.count(); }
  std::atomic<Clock::rep> until_{0}, spell_{0};
};

namespace detail {
// Tells the processor this thread is waiting in a loop, which spares its sibling thread's cycles.
inline void PauseALittle() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
// When this thread's last look found nothing (or was skipped); empty after one that found it.
inline thread_local Clock::time_point lastFruitlessLook{};
inline CrowdedSpells crowdedSpells;
}  // namespace detail

// Calls `ready` until it returns true or `budget` passes; returns its last result. In a quiet
// spell, or while processors are short, calls it once.
template <typename Ready>
bool SpinUntil(Ready&& ready, std::chrono::nanoseconds budget = kBudget) {
  auto& fruitless = detail::lastFruitlessLook;
  const auto start = Clock::now();
  if ((fruitless != Clock::time_point{} && start - fruitless > kQuietSpell) || detail::crowdedSpells.Crowded(start)) {
    const bool found = ready();
    fruitless = found ? Clock::time_point{} : start;
    return found;
  }
  const auto until = start + budget;
  auto lastCheck = start, lastYield = start;
  for (unsigned round = 0;; ++round) {
    if (ready()) {
      // A spinner pushed off its processor mostly finds its word on its first look back.
      const auto now = Clock::now();
      if (now - lastCheck > kPreemptedGap) detail::crowdedSpells.NotePreempted(now);
      fruitless = {};
      return true;
    }
    if ((round & 15) == 15) {
      const auto now = Clock::now();
      const bool preempted = now - lastCheck > kPreemptedGap;
      if (preempted) detail::crowdedSpells.NotePreempted(now);
      if (now >= until || preempted) {
        fruitless = now;
        return false;
      }
      if (now - lastYield >= kYieldEvery) {
        sched_yield();
        lastYield = Clock::now();
      }
      lastCheck = now;
    }
    detail::PauseALittle();
  }
}

// Takes `lock`, trying a moment before sleeping on it. The locks a dialogue's threads share are held
// for a few instructions, while a thread that sleeps on one is woken only by a system call, tens of
// microseconds later on a virtual machine.
template <typename Lock>
void LockSoon(Lock& lock) {
  constexpr int kTries = 100;  // a few microseconds
  for (int tried = 0; tried < kTries; ++tried) {
    if (lock.try_lock()) return;
    detail::PauseALittle();
  }
  lock.lock();
}

// `mutex`, held through LockSoon.
template <typename Mutex>
std::unique_lock<Mutex> HoldSoon(Mutex& mutex) {
  std::unique_lock lock(mutex, std::defer_lock);
  LockSoon(lock);
  return lock;
}

// A count of changes to state guarded by a lock, which a waiter can look at without the lock. The
// changer bumps it after each change, best once it let go of the lock: a waiter that sees the bump
// then takes the lock at once instead of sleeping on it. A waiter that found nothing to do looks
// for a bump a while before it sleeps on its condition variable.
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
    LockSoon(lock);
    return moved;
  }

 private:
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace spinwait
