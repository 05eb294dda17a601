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

bool DropTarget::DragOver(QObject* source) const { return dragOver_ && dragOver_(source); }

void DropTarget::DragDrop(QObject* source) {
  if (dragDrop_) dragDrop_(source);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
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
      RunGuarded(nullptr, [&] { accepted = DragOver(drop->source()); });
      if (!accepted) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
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
