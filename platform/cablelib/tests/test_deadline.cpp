// Every test of this program ends within a bound: a hang kills the program, which fails the test.
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class Deadline : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ::alarm(60); }
  void OnTestEnd(const ::testing::TestInfo&) override { ::alarm(0); }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Deadline);
  return true;
}();

}  // namespace
