// The form library's image control: shows its picture at the top-left corner, cut to the control's
// size, or stretched into it.
#pragma once

#include <QWidget>

#include "formkit/picture.h"

namespace formkit {

class Image : public QWidget {
 public:
  explicit Image(QWidget* parent = nullptr);

  const Picture& picture() const { return picture_; }
  // For drawing on the picture; the control shows the change at its next repaint.
  Picture& picture();
  // The control takes a copy of `picture`.
  void setPicture(const Picture& picture);

  bool stretch() const { return stretch_; }
  void setStretch(bool stretch);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Picture picture_;
  bool stretch_ = false;
};

}  // namespace formkit
