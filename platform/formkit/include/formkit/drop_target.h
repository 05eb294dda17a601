// Drops on a widget of what a drag (QDrag, the item views' own drags included) carries, as an OLE
// drop target sees them: entering, moving over and leaving the widget with the key state and the
// position (in the widget's coordinates) answered by the effect the drop would have, and the drop
// itself, which says whether it was taken. The simple form only says yes or no to a source and runs
// its drop from the event loop once the drag is over, so a long handler never runs inside the
// drag's loop. Tests call the handlers directly.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

#include "win32/types.h"

class QWidget;

namespace formkit {

// What a drag over a target may do, and the key state a target is told (OLE's values).
enum DropEffect : DWORD { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2 };
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;

struct OleDropHandlers {
  // The effect a drop at `point` would have.
  std::function<DWORD(QObject* source, DWORD keyState, const QPoint& point)> dragEnter;
  std::function<DWORD(QObject* source, DWORD keyState, const QPoint& point)> dragOver;
  std::function<void()> dragLeave;
  // Runs inside the drag: true when the drop was taken.
  std::function<bool(QObject* source, DWORD effect, const QPoint& point)> drop;
};

// MK_CONTROL and MK_SHIFT of the keys held.
DWORD KeyStateOf(Qt::KeyboardModifiers modifiers);

class DropTarget : public QObject {
 public:
  using Accepts = std::function<bool(QObject* source)>;
  using Dropped = std::function<void(QObject* source)>;

  // Lives as long as `widget`, which from now on accepts drops.
  DropTarget(QWidget& widget, Accepts dragOver, Dropped dragDrop);
  DropTarget(QWidget& widget, OleDropHandlers handlers);

  bool DragOver(QObject* source) const;
  void DragDrop(QObject* source);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The OLE form's answer to a drag event; false for other events.
  bool OleEvent(QEvent* event);

  Accepts dragOver_;
  Dropped dragDrop_;
  OleDropHandlers ole_;
};

}  // namespace formkit
