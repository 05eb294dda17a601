/*
 * Paints a picture at its own size from the top left, or stretched over the whole widget without
 * keeping its proportions.
 */
#include "formkit/image.h"

#include <QPainter>

namespace formkit {

Image::Image(QWidget* parent) : QWidget(parent) {}

Picture& Image::picture() {
  // The repaint is queued, so it also shows changes the caller makes through the returned
  // reference before control returns to the event loop.
  update();
  return picture_;
}

void Image::setPicture(const Picture& picture) {
  picture_ = picture;
  update();
}

void Image::setStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void Image::paintEvent(QPaintEvent*) {
  if (picture_.Empty()) return;
  QPainter painter(this);
  if (stretch_) {
    painter.drawImage(rect(), picture_.Image());
  } else {
    painter.drawImage(QPoint(0, 0), picture_.Image());
  }
}

}  // namespace formkit
