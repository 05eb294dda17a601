// Drops on a widget of what a drag (QDrag, the item views' own drags included) carries: the owner
// says whether it takes what comes from a source widget and what a drop does. The drop's work runs
// from the event loop once the drag is over, so a long handler never runs inside the drag's loop.
// Tests call DragOver and DragDrop directly.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace formkit {

class DropTarget : public QObject {
 public:
  using Accepts = std::function<bool(QObject* source)>;
  using Dropped = std::function<void(QObject* source)>;

  // Lives as long as `widget`, which from now on accepts drops.
  DropTarget(QWidget& widget, Accepts dragOver, Dropped dragDrop);

  bool DragOver(QObject* source) const;
  void DragDrop(QObject* source);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Accepts dragOver_;
  Dropped dragDrop_;
};

}  // namespace formkit
