// The pressure-compliance curve that the tympanograms and the E.T.F. curves share: the two pixel
// maps of their grids and the drawing of one curve test from the record.
#pragma once

#include <QColor>
#include <cstdint>
#include <functional>

#include "formkit/canvas.h"
#include "formkit/picture.h"
#include "spreadsheet/f1book.h"

namespace uvo {

// Curve tests hold samples 1 to 299 at most (sample 0 is not drawn).
inline constexpr int kLastCurveSample = 299;

// x of a pressure code p (5 p - 780 daPa): trunc(1.425 p - 24.3), so -600, 0 and +400 daPa (codes
// 36, 156, 236) fall at x 27, 198 and 312.
int PressureX(double pressureCode);
// y of a compliance height h, a compliance code divided by the scale's divisor: trunc(236 - 1.7875 h),
// so 40 (1 ml, or 2 ml on the 6 ml scale) falls at y 164 and 120 at y 21.
int ComplianceY(std::int64_t height);
// Compliance codes are halved on the 0 to 6 ml scale.
inline int ComplianceDivisor(bool sixCc) { return sixCc ? 2 : 1; }

// Draws a picture of the form at its top-left corner: transparent when the picture is marked so.
void DrawOverlay(formkit::Canvas& canvas, int x, int y, const formkit::Picture& picture);

struct CurveStamps {
  const formkit::Picture& compensated;     // "Comp.": the samples as stored
  const formkit::Picture& notCompensated;  // "N.Comp.": the offset sample subtracted
};

struct PressureComplianceCurve {
  int column = 1;              // compliance samples and parameters; the pressures are in column + 1
  bool subtractOffset = false;  // the curve's "Compensated" box is clear
  bool sixCc = false;           // the image shows the 0 to 6 ml scale
  QColor colour;
};

// An E.T.F. curve's label, drawn before the stamp with the pen in the curve's colour and the brush
// clBtnFace; it gets the curve's offset (0 when none is subtracted) and divisor.
using CurveLabel = std::function<void(formkit::Canvas& canvas, std::int64_t offset, int divisor)>;

// Draws one curve test: the stamp at (243, 35), then a polyline through samples 1 to N - 1 (at most
// 299) of the record, each point a move after the line to it. Compliances below the offset lie on
// the zero line. A cell that holds no number raises formkit::EConvertError.
void DrawPressureComplianceCurve(const TF1Book& book, const PressureComplianceCurve& curve, const CurveStamps& stamps,
                                 formkit::Canvas& canvas, const CurveLabel& label = {});

}  // namespace uvo
