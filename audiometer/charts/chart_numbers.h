// Arithmetic shared by every chart: reals to pixels and to whole counts without overflow, and the
// cut to hundredths that the result texts show.
#pragma once

#include <QString>
#include <cstdint>

namespace uvo {

// x truncated toward zero and held within the 64-bit range; NaN gives 0.
std::int64_t TruncToInt64(double x);

// A real position to a pixel: truncated toward zero (2.9 gives 2, -2.9 gives -2). Values beyond the
// range of int are held at its ends, far off any canvas.
int PixelFromReal(double x);

// x cut, not rounded, to two decimals: 1.2345 gives 1.23, 0.999 gives 0.99. The hundredfold is a
// binary product, so 0.29 (whose hundredfold falls just below 29) gives 0.28. Negative values are
// cut toward zero as well (-15 gives -15), and the count of hundredths never wraps.
double TruncateToHundredths(double x);

// A pressure code p as the result texts show it in daPa: 5 p - 780, with 5 p cut to hundredths,
// as real text (156 shows 0, 150 shows -30, -3 shows -795).
QString PressureText(double pressureCode);

}  // namespace uvo
