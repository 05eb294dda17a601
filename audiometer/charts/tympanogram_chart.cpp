#include "charts/tympanogram_chart.h"

#include <QLabel>
#include <utility>

#include "Unit1.h"
#include "charts/chart_numbers.h"
#include "charts/pressure_compliance.h"
#include "charts/record_cells.h"
#include "design_pictures.h"
#include "formkit/control_access.h"
#include "formkit/vcl_convert.h"

namespace uvo {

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
constexpr int kDirectionRow = 309;
constexpr int kRunModeRow = 310;
constexpr int kPumpSpeedRow = 311;
constexpr int kProbeToneRow = 312;

constexpr double kMlPerComplianceCode = 0.025;
constexpr double kDaPaPerPressureCode = 5;
constexpr double kDaPaAtPressureCodeZero = -780;

QString Millilitres(std::int64_t complianceCode) {
  return formkit::FloatToStr(TruncateToHundredths(kMlPerComplianceCode * static_cast<double>(complianceCode)));
}

}  // namespace

void ColourTympanogramCaptions(TForm1& form) {
  for (const TympanogramEar& ear : kTympanogramEars) {
    for (std::string_view name : {ear.mode, ear.direction, ear.pumpSpeed, ear.probeTone, ear.canalVolume,
                                  ear.staticCompliance, ear.pressure, ear.gradient}) {
      auto* caption = form.findControl<QLabel>(name);
      QPalette palette = caption->palette();
      palette.setColor(QPalette::WindowText, ear.colour());
      caption->setPalette(palette);
    }
  }
}

void DrawTympanograms(TForm1& form) {
  const CurveStamps stamps{std::as_const(*form.Images[43]).picture(), std::as_const(*form.Images[44]).picture()};
  for (const TympanogramEar& ear : kTympanogramEars) {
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
    show(ear.mode, CellInt(book, kRunModeRow, a) != 0 ? QStringLiteral("Auto Tymp.") : QStringLiteral("Manual Tymp."));
    show(ear.direction, CellInt(book, kDirectionRow, a) != 0 ? QStringLiteral("-") : QStringLiteral("+"));
    show(ear.pumpSpeed, formkit::IntToStr(CellInt(book, kPumpSpeedRow, a)));
    show(ear.probeTone, formkit::IntToStr(CellInt(book, kProbeToneRow, a)));
    show(ear.canalVolume, Millilitres(CellInt(book, SampleRow(CellInt(book, kCanalVolumeIndexRow, a)), a)));
    show(ear.staticCompliance, Millilitres(CellInt(book, kStaticComplianceRow, a)));
    const std::int32_t peakPressure = CellInt(book, SampleRow(CellInt(book, kPeakIndexRow, a)), b);
    show(ear.pressure, formkit::FloatToStr(TruncateToHundredths(kDaPaPerPressureCode * peakPressure) +
                                           kDaPaAtPressureCodeZero));
    show(ear.gradient, formkit::FloatToStr(CellReal(book, kGradientRow, a) * 0.01));
  }
}

}  // namespace uvo
