// The order a folder lists its names in (ListsBefore), for a whole folder at once. Each name's first
// sixteen upper-cased bytes become two integers, so most comparisons are two integer compares in
// one contiguous array instead of walking two strings elsewhere in memory; names that agree that far
// are compared byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32::detail {

// The positions of `count` names, held NUL-ended in `names` at the offsets `nameAt`, in listing
// order; sorted on up to `threads` threads.
std::vector<std::uint32_t> ListingOrder(const std::string& names, const std::vector<std::uint32_t>& nameAt,
                                        unsigned threads);

}  // namespace win32::detail
