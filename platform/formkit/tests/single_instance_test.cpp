// One program per machine and title: a later start hands over to the first and brings it forward.
#include <gtest/gtest.h>

#include <filesystem>

#include "formkit/single_instance.h"
#include "testing/temp_machine.h"
#include "testing/ui_test.h"

namespace formkit {
namespace {

using Outcome = SingleInstance::Outcome;

// Claims are made in a folder of the test's own, so they meet only each other.
class SingleInstanceTest : public suite::UiTest {
 protected:
  std::filesystem::path folder() const { return pc.folder() / "instances"; }
};

TEST_F(SingleInstanceTest, ALaterStartOfTheSameTitleOnTheSameMachineHandsOverToTheFirst) {
  auto first = SingleInstance::ClaimIn(folder(), "machine-a", "Orvex");
  ASSERT_EQ(first.outcome, Outcome::First) << first.why;
  int activations = 0;
  // The callback runs in the first program when a later start hands over.
  first.instance->SetOnActivate([&] { ++activations; });

  auto later = SingleInstance::ClaimIn(folder(), "machine-a", "Orvex");

  EXPECT_EQ(later.outcome, Outcome::HandedOver);
  // A start that handed over holds no claim; only the outcome tells what happened.
  EXPECT_EQ(later.instance, nullptr);
  // The request reaches the first instance through the event loop, so it has to be pumped until
  // the callback has run.
  EXPECT_TRUE(suite::PumpUntil([&] { return activations == 1; }));
}

TEST_F(SingleInstanceTest, AnotherTitleOrAnotherMachineRunsBesideIt) {
  auto first = SingleInstance::ClaimIn(folder(), "machine-a", "Orvex");
  ASSERT_EQ(first.outcome, Outcome::First);
  struct Case {
    const char* machine;
    const char* title;
  };
  // The first claim is still held here. Each case differs from it in one part only, title or
  // machine, and that is enough to be first too.
  for (const Case& c : {Case{"machine-a", "Orvex - PC B"}, Case{"machine-b", "Orvex"}}) {
    auto other = SingleInstance::ClaimIn(folder(), c.machine, c.title);
    EXPECT_EQ(other.outcome, Outcome::First) << c.machine << " " << c.title;
  }
}

TEST_F(SingleInstanceTest, WhenTheFirstHasEndedTheNextStartIsFirstAgain) {
  auto first = SingleInstance::ClaimIn(folder(), "machine-a", "Orvex");
  ASSERT_EQ(first.outcome, Outcome::First);
  // Destroying the instance gives up the claim; while it lived, the same call would have handed
  // over.
  first.instance.reset();

  auto next = SingleInstance::ClaimIn(folder(), "machine-a", "Orvex");
  EXPECT_EQ(next.outcome, Outcome::First) << next.why;
}

}  // namespace
}  // namespace formkit
