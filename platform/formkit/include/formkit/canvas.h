// A small GDI-like canvas over a QImage: a pen, a brush, a font and a current position; lines that
// leave out their end pixel, text placed by its top-left corner on the brush colour, opaque and
// transparent drawing of one picture over another, and pixel access. A canvas can record every call
// as a line of text for tests; without an image it only records.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

namespace formkit {

// A colour of the form library (0x00BBGGRR).
QColor FromTColor(std::uint32_t color);

enum class BrushStyle { Solid, Clear };

class Canvas {
 public:
  explicit Canvas(QImage* image = nullptr);

  void SetPenColor(const QColor& color);
  void SetPenWidth(int width);
  void SetBrushColor(const QColor& color);
  void SetBrushStyle(BrushStyle style);
  void SetFont(const QFont& font);
  QColor PenColor() const { return penColor_; }
  int PenWidth() const { return penWidth_; }
  QColor BrushColor() const { return brushColor_; }
  BrushStyle GetBrushStyle() const { return brushStyle_; }
  const QFont& Font() const { return font_; }
  QPoint PenPos() const { return position_; }

  void MoveTo(int x, int y);
  // A line from the current position to (x, y), without the pixel at (x, y); (x, y) becomes current.
  void LineTo(int x, int y);
  // Text with its top-left corner at (x, y), on the brush colour unless the brush is clear.
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  // Fills `rect` (right and bottom edges excluded) with the brush.
  void FillRect(const QRect& rect);
  // `picture` with its top-left corner at (x, y).
  void Draw(int x, int y, const QImage& picture);
  // The same, leaving out every pixel of `picture` that has its bottom-left pixel's colour.
  void DrawTransparent(int x, int y, const QImage& picture);
  // The part `from` of `source`, stretched into `to`.
  void CopyRect(const QRect& to, const QImage& source, const QRect& from);

  // The colour at (x, y); invalid outside the image.
  QColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, const QColor& color);

  void StartRecording();
  const std::vector<std::string>& Recorded() const { return recorded_; }

 private:
  void record(const std::string& line);
  void plot(int x, int y);

  QImage* image_;
  QColor penColor_{Qt::black};
  int penWidth_ = 1;
  QColor brushColor_{Qt::white};
  BrushStyle brushStyle_ = BrushStyle::Solid;
  QFont font_;
  QPoint position_;
  bool recording_ = false;
  std::vector<std::string> recorded_;
};

// A canvas that records from the start, drawing on `image` too when one is given.
class RecordingCanvas : public Canvas {
 public:
  explicit RecordingCanvas(QImage* image = nullptr) : Canvas(image) { StartRecording(); }
};

}  // namespace formkit
