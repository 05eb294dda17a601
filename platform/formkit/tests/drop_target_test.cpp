// Drops on a widget: what the owner refuses is never dropped, and an accepted drop runs from the
// event loop after the drag's own handling.
#include "formkit/drop_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "testing/ui_test.h"

namespace {

TEST(DropTarget, AnAcceptedDropRunsAfterTheDragAndARefusedOneNever) {
  suite::TestApplication();
  for (const bool accepting : {true, false}) {
    QWidget widget;
    int drops = 0;
    formkit::DropTarget target(widget, [&](QObject*) { return accepting; }, [&](QObject*) { ++drops; });
    EXPECT_TRUE(widget.acceptDrops());
    widget.show();
    QMimeData data;
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    EXPECT_EQ(enter.isAccepted(), accepting);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    EXPECT_EQ(drop.isAccepted(), accepting);
    EXPECT_EQ(drops, 0) << "not inside the drag";
    QCoreApplication::processEvents();
    EXPECT_EQ(drops, accepting ? 1 : 0);
    // The seam the tests use.
    EXPECT_EQ(target.DragOver(&widget), accepting);
    target.DragDrop(&widget);
    EXPECT_EQ(drops, accepting ? 2 : 1);
  }
}

}  // namespace
