// A waiter looks a while before it sleeps, except on the first wait after a quiet spell.
#include "spinwait/spin_wait.h"

#include <gtest/gtest.h>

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

TEST(SpinWait, AWaitAfterAQuietSpellLooksOnceAndOneThatFoundItsWordLooksAgain) {
  EXPECT_EQ(LooksUntil(true), 1);
  QuietSpell();
  EXPECT_GT(LooksUntil(false), 1);  // the last look found its word: look a while
  QuietSpell();
  EXPECT_EQ(LooksUntil(false), 1);  // nothing came for the look before, and then nothing for long
  EXPECT_EQ(LooksUntil(true), 1);
  QuietSpell();
  EXPECT_GT(LooksUntil(false), 1);
}

}  // namespace
