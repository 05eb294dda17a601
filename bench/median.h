// The median of a benchmark's repeated measurements: one slow run on a shared machine moves it less
// than it moves the mean.
#pragma once

#include <algorithm>
#include <vector>

// The middle value (the upper of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}
