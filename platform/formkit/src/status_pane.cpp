/*
 * Shows a bitmap inside a fixed-width pane, set in by kMargin, and repaints when the bitmap number
 * changes.
 */
#include "formkit/status_pane.h"

#include <QPainter>

namespace formkit {

StatusPane::StatusPane(UINT id, int contentWidth, QWidget* parent) : QWidget(parent), id_(id) {
  setObjectName(QString::number(id));
  setFixedWidth(contentWidth + 2 * kMargin);
  setMinimumHeight(contentWidth + 2 * kMargin);
}

void StatusPane::SetBitmap(UINT number, const QPixmap& bitmap) {
  // The number alone decides: another pixmap under the same number is ignored.
  if (number == bitmapNumber_) return;
  bitmapNumber_ = number;
  bitmap_ = bitmap;
  update();
}

void StatusPane::paintEvent(QPaintEvent*) {
  if (bitmap_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(kMargin, kMargin, bitmap_);
}

}  // namespace formkit
