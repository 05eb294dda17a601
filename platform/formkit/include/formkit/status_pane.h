// An indicator pane of a status bar that shows one bitmap, drawn a little in from its top-left
// corner. The number of the bitmap it shows can be read back.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "win32/types.h"

namespace formkit {

class StatusPane : public QWidget {
 public:
  // `id` is the indicator's number; `contentWidth` the pane's width inside its margins.
  StatusPane(UINT id, int contentWidth, QWidget* parent = nullptr);

  UINT Id() const { return id_; }
  // Shows bitmap `number`; repaints only when it changes.
  void SetBitmap(UINT number, const QPixmap& bitmap);
  // 0 while no bitmap was set.
  UINT BitmapNumber() const { return bitmapNumber_; }

  static constexpr int kMargin = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  UINT id_;
  UINT bitmapNumber_ = 0;
  QPixmap bitmap_;
};

}  // namespace formkit
