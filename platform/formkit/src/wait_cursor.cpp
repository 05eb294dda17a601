/*
 * Shows the wait cursor for the life of a WaitCursor, or until the event loop next runs. Overrides
 * nest on Qt's cursor stack, so each Push needs its Pop; depth follows that balance while shown
 * only grows, and both count even without a GUI application.
 */
#include "formkit/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <atomic>

namespace formkit {
namespace {

std::atomic<int> depth{0};
std::atomic<int> shown{0};

void Push() {
  ++depth;
  ++shown;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void Pop() {
  --depth;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
}

}  // namespace

WaitCursor::WaitCursor() { Push(); }

WaitCursor::~WaitCursor() { Pop(); }

void ShowWaitCursorBriefly() {
  Push();
  // Without an application no timer can fire, so the cursor is popped at once.
  if (QCoreApplication::instance())
    QTimer::singleShot(0, QCoreApplication::instance(), [] { Pop(); });
  else
    Pop();
}

int WaitCursorDepth() { return depth; }

int WaitCursorsShown() { return shown; }

}  // namespace formkit
