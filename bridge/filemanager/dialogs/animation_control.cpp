/*
 * Plays a resource's frames in a loop on a label: Open loads them and starts a timer, and each
 * tick shows the next one.
 */
#include "dialogs/animation_control.h"

#include "orvex_pictures.h"

namespace orvex {
namespace {

constexpr int kFrameMs = 120;

}  // namespace

AnimationControl::AnimationControl(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAlignment(Qt::AlignCenter);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { ShowNextFrame(); });
}

bool AnimationControl::Open(UINT resource) {
  // Closing first means a failed Open leaves no old picture behind and Resource() at 0.
  Close();
  frames_ = AnimationFrames(resource);
  if (frames_.empty()) return false;
  resource_ = resource;
  next_ = 0;
  // Shows the first frame at once instead of after the first 120 ms tick.
  ShowNextFrame();
  timer_.start(kFrameMs);
  return true;
}

void AnimationControl::Stop() { timer_.stop(); }

void AnimationControl::Close() {
  timer_.stop();
  frames_.clear();
  resource_ = 0;
  clear();
}

void AnimationControl::ShowNextFrame() {
  if (frames_.empty()) return;
  setPixmap(frames_[next_]);
  // Wraps round: three frames play as 0, 1, 2, 0.
  next_ = (next_ + 1) % frames_.size();
}

}  // namespace orvex
