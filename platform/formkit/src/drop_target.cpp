/*
 * Makes a widget accept drops by filtering its drag events, with either a simple pair of callbacks
 * or a set of OLE-style handlers. The target is a child of the widget and so is destroyed with it.
 * In both modes the callbacks run inside RunGuarded, which keeps ordinary exceptions out of Qt's
 * event handling. The simple mode delivers a drop later from the event loop, the OLE mode delivers
 * it at once.
 */
#include "formkit/drop_target.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "formkit/error_boundary.h"

namespace formkit {

DropTarget::DropTarget(QWidget& widget, Accepts dragOver, Dropped dragDrop)
    : QObject(&widget), dragOver_(std::move(dragOver)), dragDrop_(std::move(dragDrop)) {
  widget.setAcceptDrops(true);
  widget.installEventFilter(this);
}

DropTarget::DropTarget(QWidget& widget, OleDropHandlers handlers) : QObject(&widget), ole_(std::move(handlers)) {
  widget.setAcceptDrops(true);
  widget.installEventFilter(this);
}

// Only Ctrl and Shift are carried over, and holding both sets both bits.
DWORD KeyStateOf(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ControlModifier ? MK_CONTROL : 0) | (modifiers & Qt::ShiftModifier ? MK_SHIFT : 0);
}

namespace {

// The effect must be exactly one value; a mask combining copy and move gives IgnoreAction.
Qt::DropAction ActionOf(DWORD effect) {
  return effect == DROPEFFECT_MOVE ? Qt::MoveAction : effect == DROPEFFECT_COPY ? Qt::CopyAction : Qt::IgnoreAction;
}

// Asks `handler` about the drag of `event` and answers the event with the effect.
template <class Handler>
DWORD AnswerDrag(QDropEvent* event, const Handler& handler) {
  // Starting from none means that an absent handler, or one that throws, refuses the drag.
  DWORD effect = DROPEFFECT_NONE;
  if (handler)
    RunGuarded(nullptr, [&] {
      effect = handler(event->source(), KeyStateOf(event->modifiers()), event->position().toPoint());
    });
  if (effect == DROPEFFECT_NONE) {
    event->ignore();
  } else {
    event->setDropAction(ActionOf(effect));
    event->accept();
  }
  return effect;
}

}  // namespace

// Returning true ends the event here, so the widget's own drag handling does not see it.
bool DropTarget::OleEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
      AnswerDrag(static_cast<QDropEvent*>(event), ole_.dragEnter);
      // Moves keep coming even over a place that takes nothing.
      event->accept();
      return true;
    case QEvent::DragMove: AnswerDrag(static_cast<QDropEvent*>(event), ole_.dragOver); return true;
    case QEvent::DragLeave:
      if (ole_.dragLeave) RunGuarded(nullptr, [&] { ole_.dragLeave(); });
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // dragOver is asked again at the drop point, and its answer is the effect handed to the drop
      // handler.
      const DWORD effect = AnswerDrag(drop, ole_.dragOver);
      bool taken = false;
      if (effect != DROPEFFECT_NONE && ole_.drop)
        RunGuarded(nullptr, [&] { taken = ole_.drop(drop->source(), effect, drop->position().toPoint()); });
      // AnswerDrag may already have accepted the event; this takes it back when the handler
      // declined, threw or was never called.
      if (!taken) drop->ignore();
      return true;
    }
    default: return false;
  }
}

bool DropTarget::DragOver(QObject* source) const { return dragOver_ && dragOver_(source); }

void DropTarget::DragDrop(QObject* source) {
  if (dragDrop_) dragDrop_(source);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
  // dragOver decides the mode: without it the events go to the simple callbacks below.
  if (ole_.dragOver) return OleEvent(event) || QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* over = static_cast<QDragMoveEvent*>(event);
      bool accepted = false;
      RunGuarded(nullptr, [&] { accepted = DragOver(over->source()); });
      if (accepted)
        over->acceptProposedAction();
      else
        over->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      bool accepted = false;
      // No answer from the earlier moves is kept, so acceptance is decided afresh at the drop.
      RunGuarded(nullptr, [&] { accepted = DragOver(drop->source()); });
      if (!accepted) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // The callback is queued so that it runs after the drop event has been answered, and it may
      // then open a dialog without holding up the drag. Either widget can be gone by that time: a
      // destroyed target cancels the call, a destroyed source arrives as null.
      QPointer<QObject> source = drop->source();
      QPointer<QWidget> target = qobject_cast<QWidget*>(watched);
      QMetaObject::invokeMethod(
          this,
          [this, source, target] {
            if (target) RunGuarded(target->window(), [&] { DragDrop(source.data()); });
          },
          Qt::QueuedConnection);
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}

}  // namespace formkit
