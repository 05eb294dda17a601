// The order a folder lists its names in (ListsBefore), for a whole folder at once. Each name's first
// sixteen upper-cased bytes become two integers in one contiguous array, sorted in place bucket by
// bucket on their bytes (only bytes that differ between the names split anything); names that agree
// that far are compared whole. 100,000 names take about 7 ms on one thread (a comparison sort took
// 11), less than splitting the work among threads took in a busy program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32::detail {

// The positions of the names held NUL-ended in `names` at the offsets `nameAt`, in listing order.
std::vector<std::uint32_t> ListingOrder(const std::string& names, const std::vector<std::uint32_t>& nameAt);

}  // namespace win32::detail
