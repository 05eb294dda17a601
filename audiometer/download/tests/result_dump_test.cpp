// The dump's sum: bytes 0 to 16274 added modulo 65,536, high byte in 16275, low byte in 16276.
#include "result_dump.h"

#include <gtest/gtest.h>

namespace {

ResultDump Filled(std::uint8_t value, std::uint8_t high, std::uint8_t low) {
  ResultDump dump;
  dump.fill(value);
  // Written after the fill, which covers these two bytes as well; they lie outside the summed
  // range, so they change what is stored and not the sum.
  dump[16275] = high;
  dump[16276] = low;
  return dump;
}

TEST(DumpChecksum, ComparesBothBytesOfTheSum) {
  // 16,275 x 255 = 4,150,125 = 63 x 65,536 + 0x536D.
  const struct {
    const char* name;
    ResultDump dump;
    bool good;
  } cases[] = {
      {"good", Filled(0xFF, 0x53, 0x6D), true},
      {"high byte wrong", Filled(0xFF, 0x54, 0x6D), false},
      {"low byte wrong", Filled(0xFF, 0x53, 0x6C), false},
      {"bytes swapped", Filled(0xFF, 0x6D, 0x53), false},
      {"all zero", Filled(0x00, 0x00, 0x00), true},
  };
  for (const auto& c : cases) EXPECT_EQ(DumpChecksumIsGood(c.dump), c.good) << c.name;
  // With zeros stored, 0x536D can come only from adding the bytes, not from reading the stored
  // pair.
  EXPECT_EQ(DumpChecksum(Filled(0xFF, 0, 0)), 0x536D);
}

}  // namespace
