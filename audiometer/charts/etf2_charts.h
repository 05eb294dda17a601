// The "E.T.F. 2" page: per ear the inflation and the deflation curve (pressure against time) on one
// image, each with up to eight tagged events, and the tags and pressures of the first five events.
#pragma once

#include <array>
#include <string_view>

#include "formkit/canvas.h"
#include "spreadsheet/f1book.h"

class TForm1;

namespace uvo {

inline constexpr int kEtf2Samples = 1600;    // samples 0 to 1599, in rows 3 to 1602
inline constexpr int kEtf2Events = 8;        // events drawn
inline constexpr int kEtf2ResultEvents = 5;  // events with result fields

struct Etf2Curve {
  int column;
  std::string_view box;  // "Inflation" or "Deflation": the curve is drawn and shown only when checked
  int image;             // Image<n>
  int tagShift;          // tags stand above an inflation curve and below a deflation curve
  int resultBlock;       // its fields: 5 from 5 x resultBlock on in kEtf2TagCaptions and kEtf2ResultEdits
};

// In the order they are handled: right inflation, right deflation, left inflation, left deflation.
extern const std::array<Etf2Curve, 4> kEtf2Curves;

// x of sample k: trunc(0.17125 k + 29), so 300 samples (30 s) span 51 pixels from x 29.
int Etf2SampleX(double sample);
// y of a pressure code p (5 p - 780 daPa): trunc(416.85 - 1.5375 p), so 0, +400 and -200 daPa
// (codes 156, 236, 116) fall at y 177, 54 and 238.
int Etf2PressureY(double pressureCode);

// Draws one curve on `canvas` in black: the tags of its events on the window face, then the polyline
// through samples 0 to N - 1 (all 1600 when N is no whole number from 1 to 1600). A cell that holds
// no number raises formkit::EConvertError.
void DrawEtf2Curve(const TF1Book& book, const Etf2Curve& curve, formkit::Canvas& canvas);

}  // namespace uvo
