// The order a folder lists its names in (ListsBefore), for a whole folder at once. Each name's first
// sixteen upper-cased bytes become two integers, so most comparisons are two integer compares in
// one contiguous array instead of walking two strings elsewhere in memory; names that agree that far
// are compared byte by byte. 100,000 names take about 12 ms on one thread, less than splitting the
// work among threads took in a busy program (each round of threads waited for the slowest one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32::detail {

// The positions of the names held NUL-ended in `names` at the offsets `nameAt`, in listing order.
std::vector<std::uint32_t> ListingOrder(const std::string& names, const std::vector<std::uint32_t>& nameAt);

}  // namespace win32::detail
