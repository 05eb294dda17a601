// Drops on a widget of what a drag (QDrag, the item views' own drags included) carries: the owner
// says whether it takes what comes from a source widget and what a drop does. The drop's work runs
// from the event loop once the drag is over, so a long handler never runs inside the drag's loop.
// Tests call DragOver and DragDrop directly.
#pragma once

#include <QObject>
#include <functional>

#include "win32/types.h"

class QWidget;

namespace formkit {

// What a drag over a target may do, and the key state a target is told (OLE's values).
enum DropEffect : DWORD { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2 };
constexpr DWORD MK_CONTROL = 0x0008;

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
