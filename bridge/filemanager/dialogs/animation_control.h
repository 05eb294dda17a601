// The animation control of a dialog: opening an animation resource starts it playing; it is drawn
// transparent over the dialog.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <vector>

#include "win32/types.h"

namespace orvex {

class AnimationControl : public QLabel {
 public:
  explicit AnimationControl(QWidget* parent = nullptr);

  // Opens animation `resource` and plays it; false when there is no such animation.
  bool Open(UINT resource);
  void Stop();
  void Close();

  // The animation opened, 0 when none is.
  UINT Resource() const { return resource_; }
  bool Playing() const { return timer_.isActive(); }

 private:
  void ShowNextFrame();

  UINT resource_ = 0;
  std::vector<QPixmap> frames_;
  std::size_t next_ = 0;
  QTimer timer_;
};

}  // namespace orvex
