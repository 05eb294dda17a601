#include "formkit/text_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace formkit {
namespace {

constexpr int kGap = 2;             // kept free between a widened control and its neighbour
constexpr int kLineEditMargins = 4;  // a line edit's text stands 2 pixels inside each side

bool IsFitted(const QWidget& control) {
  return qobject_cast<const QLabel*>(&control) || qobject_cast<const QCheckBox*>(&control) ||
         qobject_cast<const QRadioButton*>(&control) || qobject_cast<const QComboBox*>(&control);
}

// The width that shows the text whole on one line; a combo box's, its longest item in its edit field.
int NeededWidth(const QWidget& control) {
  const auto* combo = qobject_cast<const QComboBox*>(&control);
  if (!combo) return control.sizeHint().width();
  int longest = 0;
  for (int i = 0; i < combo->count(); ++i) longest = std::max(longest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.frame = combo->hasFrame();
  const QSize text(longest + kLineEditMargins, combo->fontMetrics().height());
  return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo).width();
}

// How far `control` may reach to the right, or down, without covering a sibling or leaving its
// parent's contents.
int RightLimit(const QWidget& control) {
  const QRect own = control.geometry();
  int limit = control.parentWidget()->contentsRect().right() - kGap;
  for (const QObject* object : control.parentWidget()->children()) {
    const auto* sibling = qobject_cast<const QWidget*>(object);
    if (!sibling || sibling == &control || sibling->isWindow()) continue;
    const QRect other = sibling->geometry();
    if (other.left() > own.right() && other.top() <= own.bottom() && other.bottom() >= own.top()) {
      limit = std::min(limit, other.left() - kGap);
    }
  }
  return std::max(limit, own.right());
}

int BottomLimit(const QWidget& control) {
  const QRect own = control.geometry();
  int limit = control.parentWidget()->contentsRect().bottom();
  for (const QObject* object : control.parentWidget()->children()) {
    const auto* sibling = qobject_cast<const QWidget*>(object);
    if (!sibling || sibling == &control || sibling->isWindow()) continue;
    const QRect other = sibling->geometry();
    if (other.top() > own.bottom() && other.left() <= own.right() && other.right() >= own.left()) {
      limit = std::min(limit, other.top() - 1);
    }
  }
  return std::max(limit, own.bottom());
}

void SetPixelSize(QWidget& control, int pixels) {
  QFont font = control.font();
  font.setPixelSize(pixels);
  control.setFont(font);
}

// Tries `control` at its current font: on one line within the room to the right, or (labels)
// wrapped within its width and the room below. True when it then shows its text whole.
bool FitAtCurrentSize(QWidget& control, int maxWidth, int maxHeight) {
  const int needed = NeededWidth(control);
  if (needed <= maxWidth) {
    control.resize(std::max(control.width(), needed), control.height());
    return true;
  }
  auto* label = qobject_cast<QLabel*>(&control);
  if (!label) return false;
  label->setWordWrap(true);
  const int height = label->heightForWidth(label->width());
  if (height >= 0 && height <= maxHeight) {
    label->resize(label->width(), std::max(label->height(), height));
    return true;
  }
  label->setWordWrap(false);
  return false;
}

void Fit(QWidget& control) {
  if (NeededWidth(control) <= control.width()) return;
  const int maxWidth = RightLimit(control) - control.x() + 1;
  const int maxHeight = BottomLimit(control) - control.y() + 1;
  const QFont design = control.font();
  const int designPixels = QFontInfo(design).pixelSize();
  for (int pixels = designPixels; pixels >= kSmallestFittedPixelSize; --pixels) {
    if (pixels != designPixels) SetPixelSize(control, pixels);
    if (FitAtCurrentSize(control, maxWidth, maxHeight)) return;
  }
  control.setFont(design);  // nothing fits: the design stays as it was
}

}  // namespace

void FitTexts(QWidget& root) {
  for (QWidget* control : root.findChildren<QWidget*>()) {
    if (IsFitted(*control) && control->parentWidget()) Fit(*control);
  }
}

}  // namespace formkit
