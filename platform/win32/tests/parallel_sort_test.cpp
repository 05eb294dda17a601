// Sorting on several threads gives what std::sort gives, whatever the slices and threads.
#include "parallel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(ParallelSort, MatchesStdSortForEverySizeAndThreadCount) {
  std::mt19937 random(7);
  for (const std::size_t size : {0u, 1u, 16'383u, 16'384u, 100'003u}) {
    // Few distinct values: many ties, which must still come out in order across slice borders.
    std::vector<std::uint32_t> values(size);
    for (auto& value : values) value = random() % 5'000;
    std::vector<std::uint32_t> expected = values;
    std::sort(expected.begin(), expected.end());
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      std::vector<std::uint32_t> sorted = values;
      win32::detail::ParallelSort(sorted.begin(), sorted.end(), std::less<>(), threads);
      EXPECT_EQ(sorted, expected) << size << " values on " << threads << " threads";
    }
  }
}

}  // namespace
