// What the copy dialog shows of 64-bit sizes and of a file name of any length.
#pragma once

#include <cstdint>
#include <string>

namespace norvalis {

// A progress bar takes int positions: a 64-bit total is brought into range by one right shift,
// applied alike to the maximum and to every position. The maximum is at least 1, so an empty file
// shows an empty bar, never a busy one.
struct BarScale {
  int maximum = 1;
  int shift = 0;
};

BarScale ScaleBar(std::uint64_t total);
// `value` under `scale`, at most the bar's maximum.
int BarPosition(std::uint64_t value, const BarScale& scale);

// A name longer than 30 characters becomes its first 3 characters, "..." and its last 27; shorter
// ones stay whole. Characters, not bytes: a UTF-8 sequence is never cut.
std::string ShortenedCopyFileName(const std::string& name);

}  // namespace norvalis
