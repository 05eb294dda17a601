// A waiter looks a while before it sleeps, except on the first wait after a quiet spell and while
// spinners lose their processors.
#include "spinwait/spin_wait.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace {

int LooksUntil(bool found) {
  int looks = 0;
  spinwait::SpinUntil([&] {
    ++looks;
    return found;
  }, std::chrono::milliseconds(1));
  return looks;
}

void QuietSpell() { std::this_thread::sleep_for(2 * spinwait::kQuietSpell); }

// On a busy machine a spinner here may lose its processor, and then no thread spins for a while.
void AwaitUncrowded() {
  while (spinwait::detail::crowdedSpells.Crowded(spinwait::Clock::now())) {
    std::this_thread::sleep_for(spinwait::kFirstCrowdedSpell);
  }
}

TEST(SpinWait, AWaitAfterAQuietSpellLooksOnceAndOneThatFoundItsWordLooksAgain) {
  EXPECT_EQ(LooksUntil(true), 1);
  QuietSpell();
  AwaitUncrowded();
  EXPECT_GT(LooksUntil(false), 1);  // the last look found its word: look a while
  QuietSpell();
  EXPECT_EQ(LooksUntil(false), 1);  // nothing came for the look before, and then nothing for long
  EXPECT_EQ(LooksUntil(true), 1);
  QuietSpell();
  AwaitUncrowded();
  EXPECT_GT(LooksUntil(false), 1);
}

TEST(SpinWait, CrowdedSpellsStartShortDoubleWhileJumpsKeepComingAndStartShortAgainAfterACalm) {
  using namespace std::chrono_literals;
  using spinwait::kFirstCrowdedSpell;
  spinwait::CrowdedSpells spells;
  const auto t0 = spinwait::Clock::now();
  EXPECT_FALSE(spells.Crowded(t0));

  spells.NotePreempted(t0);
  EXPECT_TRUE(spells.Crowded(t0 + kFirstCrowdedSpell - 1us));
  EXPECT_FALSE(spells.Crowded(t0 + kFirstCrowdedSpell));

  auto at = t0;
  for (auto spell = kFirstCrowdedSpell; spell < spinwait::kLongestCrowdedSpell; spell *= 2) {
    at = spells.until() + spinwait::kSoonAfterSpell - 1ms;  // a jump soon after the spell ended
    spells.NotePreempted(at);
    EXPECT_EQ(spells.until() - at, std::min(2 * spell, std::chrono::milliseconds(spinwait::kLongestCrowdedSpell)));
  }
  at = spells.until() + 1ms;  // the longest spell does not grow
  spells.NotePreempted(at);
  EXPECT_EQ(spells.until() - at, spinwait::kLongestCrowdedSpell);

  at = spells.until() + spinwait::kSoonAfterSpell + 1ms;  // a lone jump after a calm
  spells.NotePreempted(at);
  EXPECT_EQ(spells.until() - at, kFirstCrowdedSpell);
}

TEST(SpinWait, ASpinnerThatLostItsProcessorStopsEveryThreadSpinningForASpell) {
  const auto before = spinwait::Clock::now();
  EXPECT_EQ(LooksUntil(true), 1);  // found at once: the next wait spins
  // A look longer than a preemption gap stands for the spinner pushed off its processor.
  EXPECT_TRUE(spinwait::SpinUntil([] {
    std::this_thread::sleep_for(2 * spinwait::kPreemptedGap);
    return true;
  }));
  EXPECT_GE(spinwait::detail::crowdedSpells.until(), before + spinwait::kFirstCrowdedSpell);

  // A spell so long that a slow machine cannot outlast it between two lines.
  for (int i = 0; i < 10; ++i) spinwait::detail::crowdedSpells.NotePreempted(spinwait::Clock::now());
  int looks = 0;
  std::thread([&] { looks = LooksUntil(false); }).join();
  EXPECT_EQ(looks, 1);
}

// Both threads are bound to one processor: the word comes only if the spinner lets the other run,
// and well before the time slice ends, after which the scheduler would take the processor anyway.
// An attempt in which the spinner lost its processor tells nothing and is not counted; without
// giving way, hardly any of the others finds its word.
TEST(SpinWait, ASpinnerGivesItsProcessorToAThreadQueuedOnIt) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  const auto bind = [&] { return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0; };
  int telling = 0, found = 0;
  const auto giveUp = spinwait::Clock::now() + std::chrono::seconds(10);  // a crowded machine has long spells
  for (int attempt = 0; attempt < 200 && telling < 10 && spinwait::Clock::now() < giveUp; ++attempt) {
    AwaitUncrowded();
    const auto spellsBefore = spinwait::detail::crowdedSpells.until();
    // The sender waits, bound, for the spinner to wake it: woken, it queues behind the spinner.
    std::atomic<bool> senderBound{false}, go{false}, word{false};
    bool spinnerFound = false;
    std::thread sender([&] {
      EXPECT_TRUE(bind());
      senderBound = true;
      go.wait(false);
      word = true;
    });
    while (!senderBound) std::this_thread::yield();
    std::thread spinner([&] {
      EXPECT_TRUE(bind());  // goes on either way: the sender waits for it
      EXPECT_EQ(LooksUntil(true), 1);  // the wait after one that found its word spins
      go = true;
      go.notify_one();
      spinnerFound = spinwait::SpinUntil([&] { return word.load(); }, 4 * spinwait::kPreemptedGap / 5);
    });
    spinner.join();
    sender.join();
    if (spinwait::detail::crowdedSpells.until() != spellsBefore) continue;
    ++telling;
    found += spinnerFound;
  }
  if (telling < 10) GTEST_SKIP() << "the machine is too busy to tell";
  EXPECT_GE(found, 7) << "of " << telling;
}

}  // namespace
