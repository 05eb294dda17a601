/*
 * Paints onto an optional QImage with pen, brush and font state held by the canvas and, once
 * StartRecording has run, also logs its drawing and state calls as text lines. The log line is
 * written before the image is looked at, so a canvas without an image still yields the full
 * record. Lines continue from a current position that MoveTo sets and LineTo moves on. Thin lines
 * and transparent pictures are set pixel by pixel for exact results, while the rest goes through a
 * short-lived QPainter.
 */
#include "formkit/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace formkit {
namespace {

std::string point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// A rectangle at 2,3 that is 10 wide and 4 high becomes "2,3 10x4".
std::string rectText(const QRect& r) {
  return point(r.x(), r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The size is in pixels, not points, so it does not vary with the screen's resolution; without
// antialiasing the glyphs have no blended edge pixels.
QFont defaultFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace

// Red sits in the low byte: 0x00F0A010 gives red 0x10, green 0xA0, blue 0xF0. The top byte is
// ignored and the result is opaque.
QColor FromTColor(std::uint32_t color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

Canvas::Canvas(QImage* image) : image_(image), font_(defaultFont()) {}

void Canvas::StartRecording() { recording_ = true; }

void Canvas::record(const std::string& line) {
  if (recording_) recorded_.push_back(line);
}

void Canvas::SetPenColor(const QColor& color) {
  penColor_ = color;
  record("Pen " + color.name().toStdString());
}

void Canvas::SetPenWidth(int width) {
  // Zero and negative widths count as 1, which keeps such pens on LineTo's pixel-by-pixel path;
  // the record shows the width after this correction.
  penWidth_ = width < 1 ? 1 : width;
  record("PenWidth " + std::to_string(penWidth_));
}

void Canvas::SetBrushColor(const QColor& color) {
  brushColor_ = color;
  brushStyle_ = BrushStyle::Solid;  // choosing a colour makes the brush solid again
  record("Brush " + color.name().toStdString());
}

void Canvas::SetBrushStyle(BrushStyle style) {
  brushStyle_ = style;
  record(style == BrushStyle::Clear ? "BrushStyle clear" : "BrushStyle solid");
}

void Canvas::SetFont(const QFont& font) {
  font_ = font;
  // Set on the stored copy, so TextWidth and TextHeight measure with the same font that TextOut
  // draws with, whatever strategy the caller chose.
  font_.setStyleStrategy(QFont::NoAntialias);
  record("Font " + font.family().toStdString() + " " + std::to_string(font.pixelSize()));
}

void Canvas::MoveTo(int x, int y) {
  position_ = QPoint(x, y);
  record("MoveTo " + point(x, y));
}

void Canvas::plot(int x, int y) {
  if (image_ && image_->rect().contains(x, y)) image_->setPixelColor(x, y, penColor_);
}

void Canvas::LineTo(int x, int y) {
  record("LineTo " + point(x, y));
  const QPoint from = position_;
  // The position moves on even without an image, so the next LineTo starts from the right place.
  position_ = QPoint(x, y);
  if (!image_) return;
  // A wide pen is left to the painter, whose round caps cover the end point too; the one-pixel pen
  // below leaves the end pixel out.
  if (penWidth_ > 1) {
    QPainter painter(image_);
    painter.setPen(QPen(penColor_, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(from, position_);
    return;
  }
  // Along the longer axis one pixel per step, stopping one short of the end; on the other axis the
  // nearest pixel, a tie staying on the start's side. Only steps that can land on the image are taken.
  const std::int64_t dx = std::int64_t{x} - from.x(), dy = std::int64_t{y} - from.y();
  // An exact diagonal counts as x-major.
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const std::int64_t major = xMajor ? std::abs(dx) : std::abs(dy);
  const std::int64_t minor = xMajor ? std::abs(dy) : std::abs(dx);
  const int majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t majorStart = xMajor ? from.x() : from.y();
  const std::int64_t minorStart = xMajor ? from.y() : from.x();
  const std::int64_t limit = xMajor ? image_->width() : image_->height();
  // Steps i with 0 <= majorStart + i * majorStep < limit.
  std::int64_t first = majorStep > 0 ? -majorStart : majorStart - (limit - 1);
  // The range is solved rather than walked, so a line from far away costs no more than the image's
  // size. With a width of 100, going right from x = -5 gives steps 5 to 104, and going left from x
  // = 120 gives steps 21 to 120.
  std::int64_t last = majorStep > 0 ? limit - 1 - majorStart : majorStart;
  first = std::max<std::int64_t>(first, 0);
  // Step `major` would be the end pixel, hence major - 1. For a line of no length this makes last
  // -1, so the loop never runs and its division by major never meets zero.
  last = std::min<std::int64_t>(last, major - 1);
  // From (0,0) to (4,2), major is 4 and minor 2: step 1 gives (4 + 3) / 8 = 0, step 2 gives (8 +
  // 3) / 8 = 1, step 3 gives (12 + 3) / 8 = 1. The pixels are (0,0), (1,0), (2,1), (3,1).
  for (std::int64_t i = first; i <= last; ++i) {
    // i and minor may each be near 2^32 when an end lies far off: the product needs 128 bits.
    const auto offset = static_cast<std::int64_t>((__int128{2} * i * minor + major - 1) / (__int128{2} * major));
    const std::int64_t a = majorStart + i * majorStep, b = minorStart + offset * minorStep;
    const std::int64_t px = xMajor ? a : b, py = xMajor ? b : a;
    // first and last bound the longer axis only; the other coordinate may still be off the image
    // and is tested before it is narrowed to int.
    if (px >= 0 && py >= 0 && px < image_->width() && py < image_->height())
      plot(static_cast<int>(px), static_cast<int>(py));
  }
}

void Canvas::TextOut(int x, int y, const std::string& text) {
  record("TextOut " + point(x, y) + " \"" + text + "\"");
  if (!image_) return;
  const QString qtext = QString::fromStdString(text);
  const QFontMetrics metrics(font_);
  // A text wholly off the image draws nothing; a corner far off would overflow the painter's
  // coordinates, so the test is made in 64 bits.
  const std::int64_t width = metrics.horizontalAdvance(qtext), height = metrics.height();
  if (x >= image_->width() || y >= image_->height() || x + width <= 0 || y + height <= 0) return;
  QPainter painter(image_);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  // A solid brush paints the whole text cell first and hides what was there; a clear one lets the
  // old picture show between the glyphs.
  if (brushStyle_ == BrushStyle::Solid)
    painter.fillRect(QRect(x, y, static_cast<int>(width), static_cast<int>(height)), brushColor_);
  painter.setFont(font_);
  painter.setPen(penColor_);
  // The painter wants the baseline, while y is the top of the text, so the ascent is added.
  painter.drawText(QPoint(x, y + metrics.ascent()), qtext);
}

int Canvas::TextWidth(const std::string& text) const {
  return QFontMetrics(font_).horizontalAdvance(QString::fromStdString(text));
}

// The height comes from the font alone, so an empty text is as high as any other.
int Canvas::TextHeight(const std::string& /*text*/) const { return QFontMetrics(font_).height(); }

void Canvas::FillRect(const QRect& rect) {
  record("FillRect " + rectText(rect));
  if (!image_ || brushStyle_ == BrushStyle::Clear) return;
  // The painter is a temporary and ends with this statement, so the image is free for the next
  // painter.
  QPainter(image_).fillRect(rect, brushColor_);
}

void Canvas::Draw(int x, int y, const QImage& picture) {
  record("Draw " + point(x, y) + " " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
  if (!image_) return;
  QPainter painter(image_);
  // Source mode replaces the pixels, alpha included, instead of blending the picture over them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(x, y), picture);
}

void Canvas::DrawTransparent(int x, int y, const QImage& picture) {
  record("DrawTransparent " + point(x, y) + " " + std::to_string(picture.width()) + "x" +
         std::to_string(picture.height()));
  if (!image_ || picture.isNull()) return;
  // The bottom-left pixel names the transparent colour; pixels equal to it are skipped below. A
  // null picture has no such pixel and has already returned.
  const QColor key = picture.pixelColor(0, picture.height() - 1);
  // Only the part of the picture that lands on the image, worked out in 64 bits so that a corner
  // far off the image never wraps around onto it.
  const auto within = [](std::int64_t offset, int size) { return static_cast<int>(std::clamp<std::int64_t>(offset, 0, size)); };
  // With x = -3, a picture 10 wide and an image 5 wide, xFirst is 3 and xEnd is 8: picture columns
  // 3 to 7 land on image columns 0 to 4. A picture wholly outside gives an empty range.
  const int xFirst = within(-std::int64_t{x}, picture.width()), yFirst = within(-std::int64_t{y}, picture.height());
  const int xEnd = within(std::int64_t{image_->width()} - x, picture.width());
  const int yEnd = within(std::int64_t{image_->height()} - y, picture.height());
  for (int py = yFirst; py < yEnd; ++py)
    for (int px = xFirst; px < xEnd; ++px) {
      const QColor colour = picture.pixelColor(px, py);
      if (colour != key) image_->setPixelColor(x + px, y + py, colour);
    }
}

// When the two rectangles differ in size, the painter scales `from` to fill `to`.
void Canvas::CopyRect(const QRect& to, const QImage& source, const QRect& from) {
  record("CopyRect " + rectText(to) + " from " + rectText(from));
  if (!image_) return;
  QPainter painter(image_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(to, source, from);
}

// Without an image, or off its edge, the result is an invalid QColor, which callers can tell from
// black with isValid().
QColor Canvas::Pixel(int x, int y) const {
  if (!image_ || !image_->rect().contains(x, y)) return {};
  return image_->pixelColor(x, y);
}

void Canvas::SetPixel(int x, int y, const QColor& color) {
  record("SetPixel " + point(x, y) + " " + color.name().toStdString());
  if (image_ && image_->rect().contains(x, y)) image_->setPixelColor(x, y, color);
}

}  // namespace formkit
