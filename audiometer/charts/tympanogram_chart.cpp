/*
 * Fills the tympanogram page from the record in the form's F1Book1, one pass per ear over a table
 * that gives the ear's record columns, image, check boxes and captions. The curves depend on the
 * check boxes as well as on the record, while the result captions come from the record alone.
 */
#include "charts/tympanogram_chart.h"

#include <utility>

#include "Unit1.h"
#include "charts/chart_numbers.h"
#include "charts/ear_colours.h"
#include "charts/pressure_compliance.h"
#include "charts/record_cells.h"
#include "design_pictures.h"
#include "formkit/control_access.h"
#include "formkit/vcl_convert.h"

namespace uvo {

// The first four caption names fill settings, the last four canalVolume to gradient. They are all
// plain strings, so a swap compiles and shows a value in the wrong place.
const std::array<TympanogramEar, 2> kTympanogramEars = {{
    {1, 2, "CheckBox11", "CheckBox19", &RightEarColor,
     "Edit84", "Edit85", "Edit86", "Edit87", "Edit76", "Edit77", "Edit78", "Edit79"},
    {3, 3, "CheckBox12", "CheckBox20", &LeftEarColor,
     "Edit91", "Edit90", "Edit89", "Edit92", "Edit83", "Edit81", "Edit82", "Edit80"},
}};

namespace {

constexpr int kTestFlagRow = 303;
constexpr int kPeakIndexRow = 305;
constexpr int kCanalVolumeIndexRow = 306;
constexpr int kStaticComplianceRow = 307;
constexpr int kGradientRow = 308;
constexpr int kDirectionRow = 309;  // then run mode, pump speed and probe tone

constexpr double kMlPerComplianceCode = 0.025;

// 40 codes make 1 ml. The result is cut to hundredths, not rounded: code 45 is 1.125 and shows as
// 1.12.
QString Millilitres(std::int64_t complianceCode) {
  return formkit::FloatToStr(TruncateToHundredths(kMlPerComplianceCode * static_cast<double>(complianceCode)));
}

}  // namespace

void ColourTympanogramCaptions(TForm1& form) {
  for (const TympanogramEar& ear : kTympanogramEars) {
    const RunSettingCaptions& s = ear.settings;
    ColourEarTexts(form, {s.mode, s.direction, s.pumpSpeed, s.probeTone, ear.canalVolume, ear.staticCompliance,
                          ear.pressure, ear.gradient},
                   ear.colour());
  }
}

void DrawTympanograms(TForm1& form) {
  const CurveStamps stamps{std::as_const(*form.Images[43]).picture(), std::as_const(*form.Images[44]).picture()};
  for (const TympanogramEar& ear : kTympanogramEars) {
    // The box says compensated but the curve asks whether to subtract the offset, hence the
    // negation.
    const PressureComplianceCurve curve{ear.column, !formkit::ControlChecked(form, ear.compensatedBox),
                                        formkit::ControlChecked(form, ear.sixCcBox), ear.colour()};
    formkit::Canvas canvas(&form.Images[ear.image]->picture().Bitmap());
    DrawPressureComplianceCurve(form.F1Book1, curve, stamps, canvas);
  }
}

void ShowTympanogramResults(TForm1& form) {
  const TF1Book& book = form.F1Book1;
  for (const TympanogramEar& ear : kTympanogramEars) {
    const int a = ear.column, b = ear.column + 1;
    if (CellInt(book, kTestFlagRow, a) == 0) continue;
    // Each caption is set as soon as its cell is read: a bad cell leaves the earlier ones set.
    const auto show = [&form](std::string_view caption, const QString& text) {
      formkit::SetControlText(form, caption, text);
    };
    ShowRunSettings(form, book, a, kDirectionRow, ear.settings);
    // Two reads: row 306 holds a sample index, and the volume is that sample's compliance. An
    // index of 3 leading to code 10 gives 0.25.
    show(ear.canalVolume, Millilitres(CellInt(book, SampleRow(CellInt(book, kCanalVolumeIndexRow, a)), a)));
    show(ear.staticCompliance, Millilitres(CellInt(book, kStaticComplianceRow, a)));
    // An index again, but the value comes from the pressure column b.
    const std::int32_t peakPressure = CellInt(book, SampleRow(CellInt(book, kPeakIndexRow, a)), b);
    show(ear.pressure, PressureText(peakPressure));
    // Stored in hundredths, so 45 shows as 0.45; unlike the volumes it is not cut.
    show(ear.gradient, formkit::FloatToStr(CellReal(book, kGradientRow, a) * 0.01));
  }
}

}  // namespace uvo
