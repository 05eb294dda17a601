#include "formkit/controls.h"

#include <QMouseEvent>

#include "formkit/error_boundary.h"

namespace formkit {

CheckBox::CheckBox(QWidget* parent) : CheckBox(QString(), parent) {}

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  // toggled, not clicked: the form library runs the handler for the program's changes too.
  QObject::connect(this, &QCheckBox::toggled, this, [this] {
    if (auto handler = onClick_) RunGuarded(window(), handler);
  });
}

void CheckBox::setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }

Label::Label(QWidget* parent) : Label(QString(), parent) {}

Label::Label(const QString& caption, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(caption);
}

void Label::run(const std::function<void()>& handler) {
  if (auto copy = handler) RunGuarded(window(), copy);
}

void Label::mousePressEvent(QMouseEvent* event) {
  if (!onClick_ && !onDblClick_) return QLabel::mousePressEvent(event);
  event->accept();  // the label takes the click: its release comes back here
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) run(onClick_);
}

void Label::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) run(onDblClick_);
}

}  // namespace formkit
