#include "charts/audiogram_chart.h"

#include <array>
#include <utility>

#include "Unit1.h"
#include "charts/chart_numbers.h"
#include "charts/family_steps.h"
#include "charts/pressure_compliance.h"
#include "charts/record_cells.h"
#include "design_pictures.h"

namespace uvo {
namespace {

// x of the eight test frequencies, .25 to 8 kHz.
constexpr std::array<int, 8> kFrequencyX = {56, 110, 165, 200, 236, 265, 291, 316};
constexpr int kResponse = 3;

// y of a level code v: code 0 on the 120 dB line, each code 5 dB up.
double LevelY(double code) { return 270 - 9.5 * code; }

// A marker picture and its top-left corner's offset from the point; the y offset is taken before
// the truncation.
struct Placement {
  const formkit::Picture* picture;
  int dx, dy;
};

struct Ear {
  formkit::Canvas& canvas;
  int typeColumn, levelColumn;
  QColor colour;
  bool integerMarkerTypes;  // the right ear's types are integers for the markers, reals for the line
  std::array<Placement, 4> byType;  // types 0 to 3
  bool started = false;
};

void JoinResponse(const TF1Book& book, int l, Ear& ear) {
  if (CellReal(book, SampleRow(l), ear.typeColumn) != kResponse) return;
  const int x = kFrequencyX[l], y = PixelFromReal(LevelY(CellReal(book, SampleRow(l), ear.levelColumn)));
  if (ear.started) ear.canvas.LineTo(x, y);
  ear.canvas.MoveTo(x, y);
  ear.started = true;
}

void PutMarker(const TF1Book& book, int l, const Ear& ear) {
  const double type = ear.integerMarkerTypes ? CellInt(book, SampleRow(l), ear.typeColumn)
                                             : CellReal(book, SampleRow(l), ear.typeColumn);
  for (int t = 0; t < static_cast<int>(ear.byType.size()); ++t) {
    if (type != t) continue;
    const Placement& place = ear.byType[static_cast<std::size_t>(t)];
    const double level = CellReal(book, SampleRow(l), ear.levelColumn);
    DrawOverlay(ear.canvas, kFrequencyX[l] - place.dx, PixelFromReal(LevelY(level) - place.dy), *place.picture);
  }
}

}  // namespace

void DrawAudiograms(const TF1Book& book, formkit::Canvas& right, formkit::Canvas& left, const AudiogramMarkers& m) {
  // Each type's picture and corner, as offsets from the point; the left ear has no picture for no
  // response and draws its cross there too.
  Ear ears[] = {
      {right, 57, 58, RightEarColor(), true,
       {{{&m.letterD, 6, 6}, {&m.letterC, 6, 6}, {&m.rightNoResponse, 20, 10}, {&m.rightResponse, 6, 6}}}},
      {left, 59, 60, LeftEarColor(), false,
       {{{&m.letterD, 6, 7}, {&m.letterC, 6, 7}, {&m.leftCross, 7, 7}, {&m.leftCross, 7, 7}}}},
  };
  for (int l = 0; l < static_cast<int>(kFrequencyX.size()); ++l) {
    for (Ear& ear : ears) {
      ear.canvas.SetPenColor(ear.colour);
      ear.canvas.SetBrushColor(ear.colour);
    }
    for (Ear& ear : ears) JoinResponse(book, l, ear);
  }
  for (int l = 0; l < static_cast<int>(kFrequencyX.size()); ++l) {
    for (const Ear& ear : ears) PutMarker(book, l, ear);
  }
}

void DrawAudiogram(TForm1& form) {
  const auto picture = [&form](int n) -> const formkit::Picture& { return std::as_const(*form.Images[n]).picture(); };
  formkit::Canvas right(&form.Images[9]->picture().Bitmap());
  formkit::Canvas left(&form.Images[8]->picture().Bitmap());
  DrawAudiograms(form.F1Book1, right, left, {picture(45), picture(46), picture(12), picture(14), picture(13)});
}

}  // namespace uvo
