/*
 * One table of 28 cells drives all the work here: the colouring of the level edits, the small
 * graphs and the texts. Drawing and texts are separate passes over the same record columns, each
 * gated by the flag in row 83. The drawing pass reads that flag as a real and the text pass as an
 * integer, so a flag of "1.0" draws a graph but raises in the texts. Neither pass clears what a
 * cell showed before, so a cell whose flag is not 1 keeps its old graph and texts.
 */
#include "charts/reflex_cells.h"

#include <QLineEdit>
#include <span>

#include "Unit1.h"
#include "charts/chart_numbers.h"
#include "charts/family_steps.h"
#include "charts/record_cells.h"
#include "design_pictures.h"
#include "formkit/control_access.h"
#include "formkit/vcl_colors.h"
#include "formkit/vcl_convert.h"

namespace uvo {

// The image numbers do not simply follow the columns: columns 29 to 36 use images 15 to 22,
// columns 37 to 44 use 35 to 42, and columns 45 to 56 go back to 23 to 34. The edit numbers follow
// no rule, so each row spells out its names.
const std::array<ReflexCell, 28> kReflexCells = {{
    {29, 15, "Edit27", "Edit1", &RightEarColor},     {30, 16, "Edit28", "Edit110", &RightEarColor},
    {31, 17, "Edit29", "Edit111", &RightEarColor},   {32, 18, "Edit30", "Edit112", &RightEarColor},
    {33, 19, "Edit39", "Edit113", &LeftEarColor},    {34, 20, "Edit31", "Edit114", &LeftEarColor},
    {35, 21, "Edit25", "Edit115", &LeftEarColor},    {36, 22, "Edit22", "Edit116", &LeftEarColor},
    {37, 35, "Edit118", "Edit117", &RightEarColor},  {38, 36, "Edit119", "Edit120", &RightEarColor},
    {39, 37, "Edit122", "Edit121", &RightEarColor},  {40, 38, "Edit123", "Edit124", &RightEarColor},
    {41, 39, "Edit131", "Edit132", &LeftEarColor},   {42, 40, "Edit129", "Edit130", &LeftEarColor},
    {43, 41, "Edit127", "Edit128", &LeftEarColor},   {44, 42, "Edit126", "Edit125", &LeftEarColor},
    {45, 23, "Edit49", "Edit48", &RightEarColor},    {46, 24, "Edit46", "Edit47", &RightEarColor},
    {47, 25, "Edit45", "Edit44", &RightEarColor},    {48, 26, "Edit59", "Edit58", &LeftEarColor},
    {49, 27, "Edit56", "Edit57", &LeftEarColor},     {50, 28, "Edit55", "Edit54", &LeftEarColor},
    {51, 29, "Edit35", "Edit36", &RightEarColor},    {52, 30, "Edit33", "Edit34", &RightEarColor},
    {53, 31, "Edit26", "Edit32", &RightEarColor},    {54, 32, "Edit37", "Edit38", &LeftEarColor},
    {55, 33, "Edit23", "Edit24", &LeftEarColor},     {56, 34, "Edit21", "Edit20", &LeftEarColor},
}};

namespace {

// These rows come straight after the samples, whose last one, sample 75, is in row 78.
constexpr int kSampleCountRow = 79;
constexpr int kStimulusRow = 80;
constexpr int kLevelRow = 81;
constexpr int kResultRow = 82;
constexpr int kFlagRow = 83;
// Samples 0 to 74 are drawn at most; sample 75 (row 78) never is.
constexpr int kLastDrawnSample = 74;

// The position in the table is the stimulus code, so the order must stay.
constexpr const char* kStimulusTexts[] = {"250Hz",  "500Hz",  "1000Hz", "2000Hz", "3000Hz", "4000Hz",
                                          "6000Hz", "8000Hz", "W.B.",   "H.P.",   "L.P."};
constexpr const char* kResultTexts[] = {"D.N.T.", "C.N.T.", "N.R.", "OK", "DECAY", "NO DECAY", ""};

// The entry of `code`, or the empty text when the table has none.
QString Entry(std::span<const char* const> texts, std::int32_t code) {
  if (code < 0 || static_cast<std::size_t>(code) >= texts.size()) return {};
  return QString::fromLatin1(texts[static_cast<std::size_t>(code)]);
}

int SampleX(int k) { return PixelFromReal(0.88 * k); }
// Larger values lie higher: 0 falls at y 31, and 50 gives 31 - 13.5 = 17.5, truncated to 17.
int SampleY(double value) { return PixelFromReal(31 - 0.27 * value); }

}  // namespace

QString StimulusText(std::int32_t stimulusCode) { return Entry(kStimulusTexts, stimulusCode); }

QString ResultText(std::int32_t resultCode) { return Entry(kResultTexts, resultCode); }

QString LevelText(std::int32_t levelCode) {
  // In 64 bits: the largest codes go far below zero without overflow.
  const std::int64_t level = 120 - 5 * std::int64_t{levelCode};
  return formkit::FloatToStr(static_cast<double>(level)) + QStringLiteral(" dB");
}

void ColourReflexLevelEdits(TForm1& form) {
  for (const ReflexCell& cell : kReflexCells) {
    // The pointer is used directly, so each levelEdit name in the table must belong to a QLineEdit
    // of the form.
    auto* edit = form.findControl<QLineEdit>(cell.levelEdit);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, cell.colour());
    edit->setPalette(palette);
  }
}

void DrawReflexCell(const TF1Book& book, int column, formkit::Canvas& canvas) {
  if (CellReal(book, kFlagRow, column) != 1) return;
  const QColor black = formkit::FromTColor(formkit::clBlack);
  canvas.SetPenColor(black);
  canvas.SetBrushColor(black);
  canvas.MoveTo(0, SampleY(CellReal(book, SampleRow(0), column)));
  // Nothing changes the count during a run: it is read once. Only a count of 1 to 75 ends the line
  // early; any other runs it to sample 74.
  const double count = CellReal(book, kSampleCountRow, column);
  // A count of 3 draws lines to samples 1 and 2. The count is compared as a real, so 20.5 equals
  // no k and the line runs on to sample 74.
  for (int k = 1; k <= kLastDrawnSample && count != k; ++k) {
    const int x = SampleX(k), y = SampleY(CellReal(book, SampleRow(k), column));
    canvas.LineTo(x, y);
    canvas.MoveTo(x, y);
  }
}

void DrawReflexCells(TForm1& form) {
  for (const ReflexCell& cell : kReflexCells) {
    // The canvas paints straight into the form's image. If a bad cell raises, the images before it
    // in the table are already drawn.
    formkit::Canvas canvas(&form.Images[cell.image]->picture().Bitmap());
    DrawReflexCell(form.F1Book1, cell.column, canvas);
  }
}

void ShowReflexTexts(TForm1& form) {
  const TF1Book& book = form.F1Book1;
  for (const ReflexCell& cell : kReflexCells) {
    if (CellInt(book, kFlagRow, cell.column) != 1) continue;
    // Each edit is set as soon as its cells are read: a bad result cell leaves the stimulus set.
    formkit::SetControlText(form, cell.stimulusEdit, StimulusText(CellInt(book, kStimulusRow, cell.column)));
    // The level cell is read for result 3 only, so a bad level does no harm beside another result:
    // result 2 shows "N.R." whatever the level holds.
    const std::int32_t result = CellInt(book, kResultRow, cell.column);
    formkit::SetControlText(form, cell.levelEdit,
                            result == kReflexAtLevel ? LevelText(CellInt(book, kLevelRow, cell.column)) : ResultText(result));
  }
}

}  // namespace uvo
