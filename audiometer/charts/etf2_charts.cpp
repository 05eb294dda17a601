// The E.T.F. 2 curves and their result captions.
#include "charts/etf2_charts.h"

#include "Unit1.h"
#include "charts/chart_numbers.h"
#include "charts/family_steps.h"
#include "charts/record_cells.h"
#include "etf2_captions.h"
#include "formkit/control_access.h"
#include "formkit/vcl_colors.h"

namespace uvo {

const std::array<Etf2Curve, 4> kEtf2Curves = {{
    {28, "CheckBox15", 7, -18, 0},
    {26, "CheckBox16", 7, +18, 2},
    {27, "CheckBox17", 6, -18, 1},
    {25, "CheckBox18", 6, +18, 3},
}};

namespace {

constexpr int kSampleCountRow = 1604;
// Event m: its tag (the empty text when there is none), sample index and the pressure code at which
// the tag is written, in rows 1605 + 4m to 1607 + 4m.
int TagRow(int event) { return 1605 + 4 * event; }
int IndexRow(int event) { return TagRow(event) + 1; }
int TagPressureRow(int event) { return TagRow(event) + 2; }

// A tag's corner stands this many pixels right of its event.
constexpr int kTagGap = 15;

}  // namespace

int Etf2SampleX(double sample) { return PixelFromReal(0.17125 * sample + 29); }

int Etf2PressureY(double pressureCode) { return PixelFromReal(416.85 - 1.5375 * pressureCode); }

void DrawEtf2Curve(const TF1Book& book, const Etf2Curve& curve, formkit::Canvas& canvas) {
  const int column = curve.column;
  canvas.SetPenColor(formkit::FromTColor(formkit::clBlack));
  canvas.SetBrushColor(formkit::FromTColor(formkit::clBtnFace));
  for (int event = 0; event < kEtf2Events; ++event) {
    const QString tag = CellText(book, TagRow(event), column);
    if (tag.isEmpty()) continue;
    const double index = CellReal(book, IndexRow(event), column);
    const double pressure = CellReal(book, TagPressureRow(event), column);
    canvas.TextOut(PixelFromReal(0.17125 * index + 29 + kTagGap), PixelFromReal(416.85 - 1.5375 * pressure + curve.tagShift),
                   tag.toStdString());
  }

  canvas.SetBrushColor(formkit::FromTColor(formkit::clBlack));
  canvas.MoveTo(Etf2SampleX(0), Etf2PressureY(CellReal(book, SampleRow(0), column)));
  // Nothing changes the count during a run: it is read once. A count that is no whole number from
  // 1 to 1600 never matches a sample index, and the whole curve is drawn.
  const double count = CellReal(book, kSampleCountRow, column);
  for (int k = 1; k < kEtf2Samples && count != k; ++k) {
    const int x = Etf2SampleX(k), y = Etf2PressureY(CellReal(book, SampleRow(k), column));
    canvas.LineTo(x, y);
    canvas.MoveTo(x, y);
  }
}

void DrawEtf2Curves(TForm1& form) {
  for (const Etf2Curve& curve : kEtf2Curves) {
    if (!formkit::ControlChecked(form, curve.box)) continue;
    formkit::Canvas canvas(&form.Images[curve.image]->picture().Bitmap());
    DrawEtf2Curve(form.F1Book1, curve, canvas);
  }
}

void ShowEtf2Captions(TForm1& form) {
  for (std::string_view edit : kEtf2ResultEdits) formkit::SetControlText(form, edit, QString());
  ClearEtf2TagCaptions(form);
  const TF1Book& book = form.F1Book1;
  for (const Etf2Curve& curve : kEtf2Curves) {
    if (!formkit::ControlChecked(form, curve.box)) continue;  // none of its cells is read
    for (int event = 0; event < kEtf2ResultEvents; ++event) {
      const QString tag = CellText(book, TagRow(event), curve.column);
      if (tag.isEmpty()) continue;
      const std::size_t field = static_cast<std::size_t>(kEtf2ResultEvents * curve.resultBlock + event);
      formkit::SetControlText(form, kEtf2TagCaptions[field], tag);
      // The pressure shown is the curve's own at the event, not the one the tag is written at.
      const std::int32_t index = CellInt(book, IndexRow(event), curve.column);
      formkit::SetControlText(form, kEtf2ResultEdits[field], PressureText(CellInt(book, SampleRow(index), curve.column)));
    }
  }
}

}  // namespace uvo
