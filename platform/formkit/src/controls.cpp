#include "formkit/controls.h"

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

}  // namespace formkit
