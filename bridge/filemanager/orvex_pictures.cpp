#include "orvex_pictures.h"

#include <QPainter>
#include <QBitmap>
#include <QPainterPath>

#include "orvex_resources.h"

namespace orvex {
namespace {

constexpr int kFrameCount = 8;
constexpr QSize kAnimationSize(160, 40);

QPixmap LinkLight(const QColor& colour) {
  QPixmap light(13, 13);
  light.fill(Qt::transparent);
  QPainter painter(&light);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::darkGray, 1));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(1.5, 1.5, 10, 10));
  return light;
}

void DrawScreen(QPainter& painter, const QRect& body) {
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QColor(0xD0, 0xD0, 0xD0));
  painter.drawRect(body);
  painter.setBrush(QColor(0x20, 0x50, 0x90));
  painter.drawRect(body.adjusted(3, 3, -3, -6));
}

void DrawFolder(QPainter& painter, const QRect& body) {
  painter.setPen(QPen(QColor(0x80, 0x60, 0x10), 1));
  painter.setBrush(QColor(0xF0, 0xC8, 0x40));
  painter.drawRect(body.x(), body.y() - 3, body.width() / 2, 4);
  painter.drawRect(body);
}

QPixmap AboutPicture() {
  QPixmap picture(64, 48);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  DrawScreen(painter, QRect(2, 8, 22, 20));
  DrawScreen(painter, QRect(40, 8, 22, 20));
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(13, 30, 13, 40);
  painter.drawLine(13, 40, 51, 40);
  painter.drawLine(51, 40, 51, 30);
  return picture;
}

// An empty animation frame and the drawing of its picture.
template <class Draw>
QPixmap AnimationFrame(Draw draw) {
  QPixmap frame(kAnimationSize);
  frame.fill(Qt::transparent);
  QPainter painter(&frame);
  draw(painter);
  return frame;
}

// A page on its way from the left folder to the right one.
void DrawCopyStep(QPainter& painter, int step) {
  DrawFolder(painter, QRect(4, 14, 28, 20));
  DrawFolder(painter, QRect(128, 14, 28, 20));
  const int x = 24 + step * (100 / (kFrameCount - 1));
  const int y = 16 - (step * (kFrameCount - 1 - step));
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawRect(x, y, 10, 13);
}

// Two screens and the dots travelling along the cable between them.
void DrawSessionStep(QPainter& painter, int step) {
  DrawScreen(painter, QRect(4, 6, 30, 26));
  DrawScreen(painter, QRect(126, 6, 30, 26));
  painter.setPen(QPen(Qt::darkGray, 2));
  painter.drawLine(36, 20, 124, 20);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x20, 0xA0, 0x20));
  for (int dot = 0; dot < 3; ++dot) {
    const int x = 40 + ((step * 10 + dot * 28) % 80);
    painter.drawEllipse(QPoint(x, 20), 3, 3);
  }
}

// Five 16-pixel pictures side by side on the mask colour: hard disk, floppy disk, CD-ROM, closed
// folder, open folder.
QPixmap TreePictures() {
  QPixmap strip(5 * kImageListSize, kImageListSize);
  strip.fill(kMaskColour);
  QPainter painter(&strip);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QColor(0xC0, 0xC0, 0xC0));  // hard disk: a box with its light
  painter.drawRect(1, 5, 13, 7);
  painter.fillRect(11, 9, 2, 2, QColor(0x20, 0xC0, 0x20));
  painter.setBrush(QColor(0x30, 0x30, 0x90));  // floppy disk: body, shutter and label
  painter.drawRect(16 + 2, 2, 11, 11);
  painter.fillRect(16 + 5, 3, 5, 3, QColor(0xC0, 0xC0, 0xC0));
  painter.fillRect(16 + 4, 8, 7, 4, Qt::white);
  painter.setBrush(QColor(0xE0, 0xE0, 0xF0));  // CD-ROM: a disc with its hole
  painter.drawEllipse(32 + 1, 1, 13, 13);
  painter.setBrush(kMaskColour);
  painter.drawEllipse(32 + 6, 6, 3, 3);
  DrawFolder(painter, QRect(48 + 1, 5, 13, 9));  // closed folder
  DrawFolder(painter, QRect(64 + 1, 5, 13, 9));  // open folder: its lid tilted forward
  painter.setBrush(QColor(0xF8, 0xE0, 0x80));
  painter.drawPolygon(QPolygon({QPoint(64 + 3, 8), QPoint(64 + 15, 8), QPoint(64 + 13, 14), QPoint(64 + 1, 14)}));
  return strip;
}

// A file and a folder side by side on the mask colour, `size` pixels each.
QPixmap ListPictures(int size) {
  QPixmap strip(2 * size, size);
  strip.fill(kMaskColour);
  QPainter painter(&strip);
  painter.scale(size / 16.0, size / 16.0);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);  // a page with its corner turned
  painter.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 15), QPoint(3, 15)}));
  painter.drawLine(10, 1, 10, 4);
  painter.drawLine(10, 4, 13, 4);
  for (int y = 7; y <= 12; y += 2) painter.drawLine(5, y, 11, y);
  DrawFolder(painter, QRect(16 + 1, 5, 13, 9));
  return strip;
}

}  // namespace

std::vector<QPixmap> ImageList(UINT id) {
  const QPixmap strip = Bitmap(id);
  if (strip.isNull()) return {};
  const int size = strip.height();
  std::vector<QPixmap> images;
  for (int x = 0; x + size <= strip.width(); x += size) {
    QPixmap image = strip.copy(x, 0, size, size);
    image.setMask(image.createMaskFromColor(kMaskColour));
    images.push_back(image);
  }
  return images;
}

QPixmap Bitmap(UINT id) {
  switch (id) {
    case IDB_LIST_SMALL_IMAGES: return ListPictures(16);
    case IDB_LIST_IMAGES: return ListPictures(32);
    case IDB_TREE_IMAGES: return TreePictures();
    case IDB_ABOUT: return AboutPicture();
    case IDB_LINK_DOWN: return LinkLight(QColor(0xC0, 0x20, 0x20));
    case IDB_LINK_UP: return LinkLight(QColor(0x20, 0xC0, 0x20));
    default: return {};
  }
}

std::vector<QPixmap> AnimationFrames(UINT id) {
  if (id != IDR_AVI_COPY && id != IDR_AVI_SESSION) return {};
  std::vector<QPixmap> frames;
  for (int step = 0; step < kFrameCount; ++step) {
    frames.push_back(AnimationFrame([&](QPainter& painter) {
      id == IDR_AVI_COPY ? DrawCopyStep(painter, step) : DrawSessionStep(painter, step);
    }));
  }
  return frames;
}

}  // namespace orvex
