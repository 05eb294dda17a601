// What the simulator answers, seen from the program's end of a real pseudo-terminal.
#include "simulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "demonstration_dump.h"
#include "line_client.h"
#include "running_simulator.h"
#include "testing/temp_machine.h"

namespace {

using audiometer_sim::AnswerMode;
using audiometer_sim::RunningSimulator;
using audiometer_sim::Serving;

class SimulatorTest : public suite::MachineTest {};

// The first count bytes as a vector, to compare with what Request returns; count must not exceed
// the dump's size.
std::vector<std::uint8_t> Bytes(const audiometer_sim::DumpBytes& dump, std::size_t count = audiometer_sim::kDumpBytes) {
  return {dump.begin(), dump.begin() + count};
}

TEST_F(SimulatorTest, AnswersEachRequestInItsMode) {
  const auto dump = audiometer_sim::DemonstrationDump();
  auto badSum = dump;
  // Flips one bit of the stored sum's high byte, which puts the sum off by 256 and leaves the
  // measured data as they were.
  badSum[16275] ^= 0x01;
  const struct {
    const char* name;
    AnswerMode mode;
    std::size_t shortAfter;
    std::vector<std::uint8_t> answer;
  } cases[] = {
      {"good", AnswerMode::Good, 0, Bytes(dump)},
      {"bad sum", AnswerMode::BadSum, 0, Bytes(badSum)},
      {"short", AnswerMode::Short, 1000, Bytes(dump, 1000)},
      {"silence", AnswerMode::Silence, 0, {}},
  };
  for (const auto& c : cases) {
    // Lives for one case, so its end of COM1 is gone before the next case starts another.
    RunningSimulator device(Serving(dump, c.mode, c.shortAfter));
    EXPECT_EQ(Request("COM1"), c.answer) << c.name;
    // The second request shows that the mode lasts beyond the first answer.
    EXPECT_EQ(Request("COM1"), c.answer) << c.name << ", asked again";
  }
}

TEST_F(SimulatorTest, OtherBytesAreIgnored) {
  RunningSimulator device(Serving(audiometer_sim::DemonstrationDump()));
  EXPECT_TRUE(Request("COM1", 'x').empty());
  EXPECT_EQ(Request("COM1").size(), audiometer_sim::kDumpBytes);
  // The ignored 'x' must not be counted, only the real request after it.
  EXPECT_EQ(device.requestsAnswered(), 1u);
}

}  // namespace
