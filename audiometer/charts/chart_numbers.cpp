#include "charts/chart_numbers.h"

#include <cmath>
#include <limits>

#include "formkit/vcl_convert.h"

namespace uvo {
namespace {

template <class Int>
Int SaturatingTrunc(double x) {
  if (std::isnan(x)) return 0;
  // Both limits as doubles: the lower one is exact (a power of two), the upper one rounds up to the
  // next power of two, so "not below" it means out of range.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double kHighBound = -kLow;
  if (x <= kLow) return std::numeric_limits<Int>::min();
  if (x >= kHighBound) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);  // truncates toward zero
}

}  // namespace

std::int64_t TruncToInt64(double x) { return SaturatingTrunc<std::int64_t>(x); }

int PixelFromReal(double x) { return SaturatingTrunc<int>(x); }

double TruncateToHundredths(double x) {
  constexpr double kHundred = 100.0F;  // the factor is a single-precision constant; 100 is exact in it
  return static_cast<double>(TruncToInt64(x * kHundred)) * 0.01;
}

QString PressureText(double pressureCode) {
  constexpr double kDaPaPerCode = 5, kDaPaAtCodeZero = -780;
  return formkit::FloatToStr(TruncateToHundredths(kDaPaPerCode * pressureCode) + kDaPaAtCodeZero);
}

}  // namespace uvo
