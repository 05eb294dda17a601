#include "orvex_pictures.h"

#include <QPainter>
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

}  // namespace

QPixmap Bitmap(UINT id) {
  switch (id) {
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
