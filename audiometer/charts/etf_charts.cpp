// The E.T.F. curves (the tympanograms' pressure-compliance curve with a label beside the peak) and
// their results.
#include "charts/etf_charts.h"

#include <utility>

#include "Unit1.h"
#include "charts/chart_numbers.h"
#include "charts/ear_colours.h"
#include "charts/family_steps.h"
#include "charts/record_cells.h"
#include "design_pictures.h"
#include "formkit/control_access.h"

namespace uvo {

// Each curve takes two columns, compliance and then pressure, so the right ear fills columns 5 to
// 14 and the left starts at 15.
const std::array<EtfEar, 2> kEtfEars = {{
    {5, 5, "CheckBox13", "CheckBox22", &RightEarColor, "Edit94", "Edit95", "Edit96", "Edit98",
     {"Edit42", "Edit41", "Edit40", "Edit52", "Edit108"}},
    {15, 4, "CheckBox14", "CheckBox21", &LeftEarColor, "Edit99", "Edit100", "Edit101", "Edit103",
     {"Edit53", "Edit51", "Edit50", "Edit43", "Edit109"}},
}};

namespace {

// 0 means the curve has no results to show; 1 and 3 also allow the label beside the peak.
constexpr int kTestFlagRow = 303;
constexpr int kDirectionRow = 307;  // then run mode, pump speed and probe tone (C0 only)
constexpr int kPeakPressureRow = 313;
constexpr int kPeakComplianceRow = 314;

// The label's corner stands this many codes left of the peak and scaled codes above it.
constexpr int kLabelPressureCodes = 5;
constexpr int kLabelHeight = 9;

// Right C4 is at 5 + 2 * 4 = 13, with its pressures in column 14.
int Column(const EtfEar& ear, int curve) { return ear.firstColumn + 2 * curve; }

// "C0" to "C4" beside the peak, when the test flag says the peak is known (1 or 3).
void DrawLabel(const TF1Book& book, int column, int curve, formkit::Canvas& canvas, std::int64_t offset, int divisor) {
  // The flag is checked first, so the peak cells are not read when no label is due.
  const std::int32_t flag = CellInt(book, kTestFlagRow, column);
  if (flag != 1 && flag != 3) return;
  // The peak gets the same offset, floor at 0 and divisor as the curve's samples; otherwise the
  // label would drift away from the line. The subtraction is done in 64 bits and cannot overflow.
  std::int64_t height = CellInt(book, kPeakComplianceRow, column) - offset;
  if (height < 0) height = 0;
  // A peak at code 156 gives PressureX(151), 190.875 cut to x 190. A scaled height of 40 gives
  // ComplianceY(49), 148.4125 cut to y 148.
  const int x = PressureX(static_cast<double>(CellInt(book, kPeakPressureRow, column)) - kLabelPressureCodes);
  const int y = ComplianceY(height / divisor + kLabelHeight);
  canvas.TextOut(x, y, "C" + std::to_string(curve));
}

}  // namespace

void ColourEtfCaptions(TForm1& form) {
  for (const EtfEar& ear : kEtfEars) {
    const RunSettingCaptions& s = ear.settings;
    const auto& p = ear.pressures;
    // The five edits are spelled out, so a change of kEtfCurves must be carried into this list by
    // hand.
    ColourEarTexts(form, {s.mode, s.direction, s.pumpSpeed, s.probeTone, p[0], p[1], p[2], p[3], p[4]}, ear.colour());
  }
}

void DrawEtfEar(const TF1Book& book, const EtfEar& ear, bool subtractOffset, bool sixCc, const CurveStamps& stamps,
                formkit::Canvas& canvas) {
  for (int curve = 0; curve < kEtfCurves; ++curve) {
    const int column = Column(ear, curve);
    // The label is passed as a callback because the offset and divisor it needs are worked out
    // inside the curve drawing, which calls it before the line is drawn.
    DrawPressureComplianceCurve(book, {column, subtractOffset, sixCc, ear.colour()}, stamps, canvas,
                                [&book, column, curve](formkit::Canvas& on, std::int64_t offset, int divisor) {
                                  DrawLabel(book, column, curve, on, offset, divisor);
                                });
  }
}

void DrawEtfCurves(TForm1& form) {
  const CurveStamps stamps{std::as_const(*form.Images[43]).picture(), std::as_const(*form.Images[44]).picture()};
  for (const EtfEar& ear : kEtfEars) {
    // With the box checked nothing is subtracted, and the curves show the recorded compliance.
    const bool subtractOffset = !formkit::ControlChecked(form, ear.compensatedBox);
    formkit::Canvas canvas(&form.Images[ear.image]->picture().Bitmap());
    DrawEtfEar(form.F1Book1, ear, subtractOffset, formkit::ControlChecked(form, ear.sixCcBox), stamps, canvas);
  }
}

void ShowEtfResults(TForm1& form) {
  const TF1Book& book = form.F1Book1;
  for (const EtfEar& ear : kEtfEars) {
    for (int curve = 0; curve < kEtfCurves; ++curve) {
      const int column = Column(ear, curve);
      // A curve with flag 0 leaves its edit untouched, and for C0 the ear's setting captions too,
      // even if C1 to C4 have results.
      if (CellInt(book, kTestFlagRow, column) == 0) continue;
      if (curve == 0) ShowRunSettings(form, book, column, kDirectionRow, ear.settings);
      // Peak code 176 shows as 5 * 176 - 780 = 100.
      formkit::SetControlText(form, ear.pressures[curve], PressureText(CellInt(book, kPeakPressureRow, column)));
    }
  }
}

}  // namespace uvo
