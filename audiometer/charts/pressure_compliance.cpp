/*
 * Turns one curve's record cells into a polyline with a stamp and an optional label.
 * DrawPressureComplianceCurve settles the offset, lets the caller's callback draw its label,
 * places the stamp and draws the line last, so the curve lies over both. SamplePoint converts each
 * sample through PressureX and ComplianceY, which callers also use to place things beside the
 * curve. Cells are read as drawing proceeds, so a cell that raises leaves the earlier strokes on
 * the canvas.
 */
#include "charts/pressure_compliance.h"

#include "charts/chart_numbers.h"
#include "charts/record_cells.h"
#include "formkit/vcl_colors.h"

namespace uvo {
namespace {

constexpr int kOffsetIndexRow = 306;
constexpr int kSampleCountRow = 304;
constexpr int kStampX = 243, kStampY = 35;

// A sample's point: the pressure read first, then the compliance less the offset, never below 0.
QPoint SamplePoint(const TF1Book& book, const PressureComplianceCurve& curve, std::int64_t row, std::int64_t offset) {
  const double pressure = CellReal(book, row, curve.column + 1);
  // The difference is cut to a whole number before the integer division, so fractions are dropped
  // twice.
  const std::int64_t compliance = TruncToInt64(CellReal(book, row, curve.column) - static_cast<double>(offset));
  const std::int64_t height = (compliance < 0 ? 0 : compliance) / ComplianceDivisor(curve.sixCc);
  return {PressureX(pressure), ComplianceY(height)};
}

}  // namespace

// Code 100 gives 142.5 - 24.3 = 118.2, pixel 118.
int PressureX(double pressureCode) { return PixelFromReal(1.425 * pressureCode - 24.3); }

// Canvas y grows downward, so a greater height gives a smaller y: 40 gives 164.5, pixel 164.
int ComplianceY(std::int64_t height) { return PixelFromReal(236 - 1.7875 * static_cast<double>(height)); }

void DrawOverlay(formkit::Canvas& canvas, int x, int y, const formkit::Picture& picture) {
  if (picture.Transparent()) {
    canvas.DrawTransparent(x, y, picture.Image());
  } else {
    canvas.Draw(x, y, picture.Image());
  }
}

void DrawPressureComplianceCurve(const TF1Book& book, const PressureComplianceCurve& curve, const CurveStamps& stamps,
                                 formkit::Canvas& canvas, const CurveLabel& label) {
  // The offset sample is read whether or not it is subtracted.
  const std::int32_t offsetIndex = CellInt(book, kOffsetIndexRow, curve.column);
  // Row 306 holds a sample index, not the offset itself; the offset is the compliance recorded at
  // that sample.
  const std::int32_t offsetSample = CellInt(book, SampleRow(offsetIndex), curve.column);
  const std::int64_t offset = curve.subtractOffset ? offsetSample : 0;

  canvas.SetPenColor(curve.colour);
  canvas.SetBrushColor(formkit::FromTColor(formkit::clBtnFace));
  if (label) label(canvas, offset, ComplianceDivisor(curve.sixCc));
  DrawOverlay(canvas, kStampX, kStampY, curve.subtractOffset ? stamps.notCompensated : stamps.compensated);

  // The label callback has had the canvas, so the pen is set again along with the brush.
  canvas.SetPenColor(curve.colour);
  canvas.SetBrushColor(curve.colour);
  // Sample 1 is read even when the count leaves nothing to draw.
  const QPoint first = SamplePoint(book, curve, SampleRow(1), offset);
  canvas.MoveTo(first.x(), first.y());
  // Nothing changes the count during a run: it is read once.
  const double lastSample = CellReal(book, kSampleCountRow, curve.column) - 1;
  for (int k = 1; k <= kLastCurveSample && k <= lastSample; ++k) {
    const QPoint point = SamplePoint(book, curve, SampleRow(k), offset);
    canvas.LineTo(point.x(), point.y());
    canvas.MoveTo(point.x(), point.y());
  }
}

}  // namespace uvo
