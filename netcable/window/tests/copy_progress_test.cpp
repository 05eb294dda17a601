#include "norvalis/copy_progress.h"

#include <gtest/gtest.h>

#include <climits>

namespace norvalis {
namespace {

TEST(ScaleBar, SixtyFourBitTotalsFitTheBarByOneShift) {
  struct Case {
    std::uint64_t total;
    int maximum;
    int shift;
  };
  const Case cases[] = {
      {0, 1, 0},  // an empty file: an empty bar, not a busy one
      {1, 1, 0},
      {100, 100, 0},
      {INT_MAX, INT_MAX, 0},
      {std::uint64_t{INT_MAX} + 1, 1 << 30, 1},
      {5ull << 30, static_cast<int>((5ull << 30) >> 2), 2},
      {UINT64_MAX, static_cast<int>(UINT64_MAX >> 33), 33},
  };
  for (const Case& c : cases) {
    const BarScale scale = ScaleBar(c.total);
    EXPECT_EQ(scale.maximum, c.maximum) << c.total;
    EXPECT_EQ(scale.shift, c.shift) << c.total;
    // The whole total fills the bar (an empty file's bar stays empty).
    EXPECT_EQ(BarPosition(c.total, scale), c.total == 0 ? 0 : c.maximum) << c.total;
    EXPECT_EQ(BarPosition(0, scale), 0) << c.total;
  }
  // A position past the total stays at the end of the bar.
  EXPECT_EQ(BarPosition(500, ScaleBar(100)), 100);
}

TEST(ShortenedCopyFileName, LongNamesKeepThreeCharactersInFrontAndTwentySevenBehind) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string twoByte = "\xC3\xA9";       // é
  const std::string fourByte = "\xF0\x9F\x93\x81";  // a folder emoji
  const Case cases[] = {
      {"", ""},
      {thirty, thirty},
      {thirty + "4", "abc...efghijklmnopqrstuvwxyz01234"},
      {std::string(31, 'x'), "xxx..." + std::string(27, 'x')},
      {twoByte + twoByte + twoByte + std::string(28, 'y'), twoByte + twoByte + twoByte + "..." + std::string(27, 'y')},
      {std::string(28, 'z') + fourByte + fourByte + fourByte, "zzz..." + std::string(24, 'z') + fourByte + fourByte + fourByte},
      {std::string(30, 'q') + twoByte, "qqq..." + std::string(26, 'q') + twoByte},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenedCopyFileName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace norvalis
