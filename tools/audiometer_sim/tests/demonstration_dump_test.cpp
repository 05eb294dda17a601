// The built-in record gives every chart something to draw.
#include "demonstration_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using audiometer_sim::DumpBuilder;

// Reads one byte only; on a word field it would give the high byte, so a count of 200 would read
// as 0. An unknown name throws.
unsigned Byte(const audiometer_sim::DumpBytes& dump, const std::string& field) {
  return dump[DumpBuilder::offsetOf(field)];
}
unsigned Word(const audiometer_sim::DumpBytes& dump, const std::string& field) {
  const std::size_t at = DumpBuilder::offsetOf(field);
  // High byte first, as set() stores it: 0 and 200 give 200.
  return dump[at] * 256u + dump[at + 1];
}

TEST(DemonstrationDump, EveryTestIsPresentWithASum) {
  const auto dump = audiometer_sim::DemonstrationDump();
  EXPECT_EQ(dump[16275] * 256u + dump[16276], audiometer_sim::SumOf(dump));
  // Byte 1 is the first character of the name.
  EXPECT_NE(dump[1], 0) << "a patient name";

  std::vector<std::string> curves{"tymp_right", "tymp_left"};
  for (const char* ear : {"right", "left"})
    for (int c = 0; c < 5; ++c) curves.push_back(std::string("etf_") + ear + "_c" + std::to_string(c));
  for (const auto& curve : curves) {
    EXPECT_EQ(Byte(dump, curve + ".flag"), 1u) << curve;
    EXPECT_GT(Word(dump, curve + ".count"), 1u) << curve;
    // A count above 300 would run past the curve's sample slot.
    EXPECT_LE(Word(dump, curve + ".count"), 300u) << curve;
    // Looks at the first sample only. For tymp_right it lies 86 codes from the peak, where the
    // bell adds 30 * 64 / 7460 = 0 and the canal volume of 40 remains.
    EXPECT_GT(Byte(dump, curve + ".compliance"), 0u) << curve;
  }
  for (const char* block : {"etf2_left_deflation", "etf2_right_deflation", "etf2_left_inflation", "etf2_right_inflation"}) {
    EXPECT_GT(Word(dump, std::string(block) + ".count"), 1u) << block;
    // An unset tag would be zero.
    EXPECT_NE(Byte(dump, std::string(block) + ".marker0.tag"), 0u) << block;
  }
  for (int j = 0; j < 28; ++j) {
    const std::string cell = "reflex" + std::to_string(j);
    EXPECT_EQ(Byte(dump, cell + ".flag"), 1u) << cell;
    EXPECT_LE(Byte(dump, cell + ".stimulus"), 10u) << cell;
    EXPECT_LE(Byte(dump, cell + ".result"), 6u) << cell;
  }
  for (int l = 0; l < 8; ++l) {
    // The bytes are unsigned, so the upper bound alone confines the types to 0 to 3.
    EXPECT_LE(dump[DumpBuilder::offsetOf("audiogram_right_type") + l], 3u);
    EXPECT_LE(dump[DumpBuilder::offsetOf("audiogram_left_type") + l], 3u);
  }
}

}  // namespace
