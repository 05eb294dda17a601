/*
 * Runs a handler when the mouse moves over a control itself, not over one of its children. An
 * event filter, owned by the control and found again by its object name, holds the handler, so a
 * second registration replaces the first instead of adding a filter.
 */
#include "formkit/mouse_move.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include "formkit/error_boundary.h"

namespace formkit {
namespace {

constexpr char kFilterName[] = "formkit_mouse_move";

class MouseMoveFilter : public QObject {
 public:
  MouseMoveFilter(QWidget& control, std::function<void()> handler)
      : QObject(&control), control_(control), handler_(std::move(handler)) {
    setObjectName(QString::fromLatin1(kFilterName));
  }
  void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &control_ || event->type() != QEvent::MouseMove) return false;
    // A child that does not take a move hands it up to its parent: such a move is over the child.
    const auto* move = static_cast<QMouseEvent*>(event);
    if (control_.childAt(move->position().toPoint()) != nullptr) return false;
    // The handler runs from a copy, since it may call SetOnMouseMove on the same control and so
    // replace handler_ while it runs.
    if (auto handler = handler_) RunGuarded(control_.window(), handler);
    return false;
  }

 private:
  QWidget& control_;
  std::function<void()> handler_;
};

}  // namespace

void SetOnMouseMove(QWidget& control, std::function<void()> handler) {
  // Without tracking, Qt sends moves only while a button is held.
  control.setMouseTracking(true);
  auto* filter = dynamic_cast<MouseMoveFilter*>(
      control.findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly));
  if (filter) {
    filter->setHandler(std::move(handler));
    return;
  }
  filter = new MouseMoveFilter(control, std::move(handler));
  control.installEventFilter(filter);
}

}  // namespace formkit
