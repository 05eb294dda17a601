#include "design_pictures.h"

#include <QPainter>
#include <array>
#include <string>

#include "formkit/canvas.h"

namespace uvo {
namespace {

// ---- Tympanogram grid: the tympanogram chart's maps ----
// x of a pressure code p: trunc(1.425 p - 24.3); code p is 5 p - 780 daPa, so 0 daPa is x 198.
// y of a compliance code v: trunc(236 - 1.7875 v); v = 40 is 1 ml (2 ml on the 6 ml grid).
constexpr int kTympWidth = 330, kTympHeight = 256;
constexpr int kTympZeroY = 236;
constexpr int kTympFirstDaPa = -600, kTympLastDaPa = 400, kTympStepDaPa = 100;
constexpr int kTympComplianceCodeStep = 20;  // a grid line each 0.5 ml (1 ml on the 6 ml grid)
constexpr int kTympTopComplianceCode = 120;

int TympX(int daPa) { return static_cast<int>(1.425 * ((daPa + 780) / 5) - 24.3); }
int TympY(int complianceCode) { return static_cast<int>(kTympZeroY - 1.7875 * complianceCode); }

// ---- E.T.F. 2 grid: sample k at x trunc(0.17125 k + 29), pressure code p at y trunc(416.85 - 1.5375 p)
constexpr int kEtf2Width = 320, kEtf2Height = 318;
constexpr int kEtf2Samples = 1600, kEtf2SamplesPer30s = 300;
constexpr int kEtf2FirstDaPa = -400, kEtf2LastDaPa = 400, kEtf2StepDaPa = 100;

int Etf2X(int sample) { return static_cast<int>(0.17125 * sample + 29); }
int Etf2Y(int daPa) { return static_cast<int>(416.85 - 1.5375 * ((daPa + 780) / 5)); }

// ---- Audiogram grid: fixed frequency columns, level code v at y trunc(270 - 9.5 v), 120 - 5 v dB
constexpr int kAudioWidth = 340, kAudioHeight = 290;
constexpr std::array<int, 8> kAudioX = {56, 110, 165, 200, 236, 265, 291, 316};
constexpr std::array<const char*, 8> kAudioFrequencies = {".25", ".5", "1", "2", "3", "4", "6", "8"};
constexpr int kAudioFirstDb = 10, kAudioLastDb = 120, kAudioStepDb = 10;

int AudioY(int dB) { return static_cast<int>(270 - 9.5 * ((120 - dB) / 5)); }

// ---- Reflex cell: sample value v at y trunc(31 - 0.27 v); lines at v = 0, 50 and 100
constexpr int kReflexWidth = 65, kReflexHeight = 41;
constexpr std::array<int, 3> kReflexLineY = {31, 17, 4};

constexpr int kLogoWidth = 73, kLogoHeight = 41;

const QColor kGridGrey(0xC0, 0xC0, 0xC0);

QFont BoldFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  font.setBold(true);
  return font;
}

void Line(formkit::Canvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
  canvas.LineTo(x2 + (x2 > x1 ? 1 : 0), y2 + (y2 > y1 ? 1 : 0));  // the end pixel too
}

// Text centred on x, top at y.
void CentredText(formkit::Canvas& canvas, int x, int y, const std::string& text) {
  canvas.TextOut(x - canvas.TextWidth(text) / 2, y, text);
}

formkit::Picture TympanogramGrid(int mlPerLabel) {
  formkit::Picture picture(kTympWidth, kTympHeight, Qt::white);
  formkit::Canvas canvas(&picture.Bitmap());
  const int left = TympX(kTympFirstDaPa), right = TympX(kTympLastDaPa), top = TympY(kTympTopComplianceCode);
  canvas.SetPenColor(kGridGrey);
  for (int daPa = kTympFirstDaPa; daPa <= kTympLastDaPa; daPa += kTympStepDaPa) Line(canvas, TympX(daPa), top, TympX(daPa), kTympZeroY);
  for (int v = 0; v <= kTympTopComplianceCode; v += kTympComplianceCodeStep) Line(canvas, left, TympY(v), right, TympY(v));
  canvas.SetPenColor(Qt::black);
  Line(canvas, left, kTympZeroY, right, kTympZeroY);  // 0 ml
  Line(canvas, TympX(0), top, TympX(0), kTympZeroY);  // 0 daPa
  canvas.SetBrushColor(Qt::white);
  for (int v = 0; v <= kTympTopComplianceCode; v += 2 * kTympComplianceCodeStep) {
    canvas.TextOut(4, TympY(v) - 6, std::to_string(v / 40 * mlPerLabel));
  }
  canvas.TextOut(4, 2, "ml");
  for (int daPa = kTympFirstDaPa; daPa <= kTympLastDaPa; daPa += 2 * kTympStepDaPa) {
    CentredText(canvas, TympX(daPa), kTympZeroY + 3, std::to_string(daPa));
  }
  canvas.TextOut(kTympWidth - 30, kTympZeroY - 16, "daPa");
  return picture;
}

formkit::Picture Etf2Grid() {
  formkit::Picture picture(kEtf2Width, kEtf2Height, Qt::white);
  formkit::Canvas canvas(&picture.Bitmap());
  const int left = Etf2X(0), right = Etf2X(kEtf2Samples - 1);
  const int top = Etf2Y(kEtf2LastDaPa), bottom = Etf2Y(kEtf2FirstDaPa);
  canvas.SetPenColor(kGridGrey);
  for (int k = 0; k < kEtf2Samples; k += kEtf2SamplesPer30s) Line(canvas, Etf2X(k), top, Etf2X(k), bottom);
  Line(canvas, right, top, right, bottom);
  for (int daPa = kEtf2FirstDaPa; daPa <= kEtf2LastDaPa; daPa += kEtf2StepDaPa) Line(canvas, left, Etf2Y(daPa), right, Etf2Y(daPa));
  canvas.SetPenColor(Qt::black);
  Line(canvas, left, top, left, bottom);
  Line(canvas, left, Etf2Y(0), right, Etf2Y(0));
  canvas.SetBrushColor(Qt::white);
  for (int daPa = kEtf2FirstDaPa; daPa <= kEtf2LastDaPa; daPa += 2 * kEtf2StepDaPa) {
    const std::string text = std::to_string(daPa);
    canvas.TextOut(left - 2 - canvas.TextWidth(text), Etf2Y(daPa) - 6, text);
  }
  for (int k = 0; k < kEtf2Samples; k += kEtf2SamplesPer30s) {
    CentredText(canvas, Etf2X(k), bottom + 3, std::to_string(k / kEtf2SamplesPer30s * 30));
  }
  canvas.TextOut(right - 8, bottom + 3, "s");
  canvas.TextOut(2, 2, "daPa");
  return picture;
}

formkit::Picture AudiogramGrid() {
  formkit::Picture picture(kAudioWidth, kAudioHeight, Qt::white);
  formkit::Canvas canvas(&picture.Bitmap());
  const int top = AudioY(kAudioFirstDb), bottom = AudioY(kAudioLastDb);
  canvas.SetPenColor(kGridGrey);
  for (int x : kAudioX) Line(canvas, x, top, x, bottom);
  for (int dB = kAudioFirstDb; dB <= kAudioLastDb; dB += kAudioStepDb) Line(canvas, kAudioX.front(), AudioY(dB), kAudioX.back(), AudioY(dB));
  canvas.SetPenColor(Qt::black);
  canvas.SetBrushColor(Qt::white);
  for (std::size_t i = 0; i < kAudioX.size(); ++i) CentredText(canvas, kAudioX[i], top - 17, kAudioFrequencies[i]);
  canvas.TextOut(kAudioX.back() + 6, top - 17, "kHz");
  for (int dB = kAudioFirstDb; dB <= kAudioLastDb; dB += kAudioStepDb) {
    const std::string text = std::to_string(dB);
    canvas.TextOut(kAudioX.front() - 8 - canvas.TextWidth(text), AudioY(dB) - 6, text);
  }
  canvas.TextOut(4, bottom + 4, "dB HL");
  return picture;
}

formkit::Picture ReflexCell() {
  formkit::Picture picture(kReflexWidth, kReflexHeight, Qt::white);
  formkit::Canvas canvas(&picture.Bitmap());
  canvas.SetPenColor(kGridGrey);
  for (int y : kReflexLineY) Line(canvas, 0, y, kReflexWidth - 1, y);
  return picture;
}

// A word on white, marked transparent so only the letters are drawn.
formkit::Picture Word(const std::string& text, const QColor& colour, bool bold, bool transparent, bool framed) {
  formkit::Canvas measure;
  if (bold) measure.SetFont(BoldFont());
  const int width = measure.TextWidth(text) + (framed ? 6 : 2), height = measure.TextHeight(text) + (framed ? 4 : 1);
  formkit::Picture picture(width, height, Qt::white);
  formkit::Canvas canvas(&picture.Bitmap());
  if (bold) canvas.SetFont(BoldFont());
  canvas.SetBrushColor(Qt::white);
  canvas.SetPenColor(colour);
  canvas.TextOut(framed ? 3 : 1, framed ? 2 : 0, text);
  if (framed) {
    canvas.MoveTo(0, 0);
    canvas.LineTo(width - 1, 0);
    canvas.LineTo(width - 1, height - 1);
    canvas.LineTo(0, height - 1);
    canvas.LineTo(0, 0);
  }
  picture.SetTransparent(transparent);
  return picture;
}

// A letter marker, drawn at (x - 6, y - 6) for the right ear and (x - 6, y - 7) for the left: the
// letter's ink is centred on (6, 6.5), within half a pixel of the point for both ears.
formkit::Picture Letter(const std::string& text) {
  constexpr int kWidth = 13, kHeight = 14;
  // The glyph drawn on a scratch picture first, to find where its ink lies in this font.
  formkit::Picture scratch(3 * kWidth, 3 * kHeight, Qt::white);
  formkit::Canvas canvas(&scratch.Bitmap());
  canvas.SetFont(BoldFont());
  canvas.SetPenColor(Qt::black);
  canvas.SetBrushStyle(formkit::BrushStyle::Clear);
  canvas.TextOut(kWidth, kHeight, text);
  QRect ink;
  for (int y = 0; y < scratch.Height(); ++y)
    for (int x = 0; x < scratch.Width(); ++x)
      if (scratch.Image().pixelColor(x, y) != QColor(Qt::white)) ink |= QRect(x, y, 1, 1);
  formkit::Picture picture(kWidth, kHeight, Qt::white);
  // The ink centred, within half a pixel, on (6, 6.5).
  const QPoint corner((kWidth - ink.width()) / 2, (kHeight - ink.height()) / 2);
  if (!ink.isEmpty()) QPainter(&picture.Bitmap()).drawImage(corner, scratch.Image(), ink);
  picture.SetTransparent(true);
  return picture;
}

// A marker centred on (cx, cy) of a transparent picture.
formkit::Picture Marker(int width, int height, const std::function<void(QPainter&)>& draw) {
  formkit::Picture picture(width, height, Qt::white);
  QPainter painter(&picture.Bitmap());
  painter.setRenderHint(QPainter::Antialiasing, false);
  draw(painter);
  painter.end();
  picture.SetTransparent(true);
  return picture;
}

DesignPictures Draw() {
  DesignPictures d;
  d.tympanogram3ml = TympanogramGrid(1);
  d.tympanogram6ml = TympanogramGrid(2);
  d.etf2Grid = Etf2Grid();
  d.audiogramGrid = AudiogramGrid();
  d.reflexCell = ReflexCell();
  d.logo = formkit::Picture(kLogoWidth, kLogoHeight, Qt::white);
  d.couldNotTest = Word("C.N.T", Qt::black, true, false, true);
  d.didNotTest = Word("D.N.T", Qt::black, true, false, true);
  // Markers are placed by their top-left corner: the circle at (x - 6, y - 6), the cross at
  // (x - 7, y - 7), the circle with the arrow at (x - 20, y - 10).
  d.rightResponse = Marker(13, 13, [](QPainter& p) {
    p.setPen(RightEarColor());
    p.drawEllipse(QPoint(6, 6), 5, 5);
  });
  d.leftResponse = Marker(15, 15, [](QPainter& p) {
    p.setPen(LeftEarColor());
    p.drawLine(2, 2, 12, 12);
    p.drawLine(12, 2, 2, 12);
  });
  d.rightNoResponse = Marker(28, 28, [](QPainter& p) {
    p.setPen(RightEarColor());
    p.drawEllipse(QPoint(20, 10), 5, 5);
    p.drawLine(16, 14, 6, 24);
    p.drawLine(6, 24, 6, 19);
    p.drawLine(6, 24, 11, 24);
  });
  d.compensated = Word("Comp.", Qt::black, false, false, true);
  d.notCompensated = Word("N.Comp.", Qt::black, false, false, true);
  d.letterC = Letter("C");
  d.letterD = Letter("D");
  d.rightWord = Word("Right", RightEarColor(), true, true, false);
  d.leftWord = Word("Left", LeftEarColor(), true, true, false);
  return d;
}

}  // namespace

QColor RightEarColor() { return formkit::FromTColor(0x001D25DA); }
QColor LeftEarColor() { return formkit::FromTColor(0x00DDA700); }

const DesignPictures& Designs() {
  static const DesignPictures pictures = Draw();
  return pictures;
}

}  // namespace uvo
