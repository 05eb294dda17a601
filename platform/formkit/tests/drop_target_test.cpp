// Drops on a widget: what the owner refuses is never dropped, and an accepted drop runs from the
// event loop after the drag's own handling; the OLE form is told the keys and the place.
#include "formkit/drop_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <string>
#include <vector>

#include "testing/ui_test.h"

namespace {

// Sends the drag events straight to the widget, once with an owner that accepts and once with one
// that refuses.
TEST(DropTarget, AnAcceptedDropRunsAfterTheDragAndARefusedOneNever) {
  suite::TestApplication();
  for (const bool accepting : {true, false}) {
    QWidget widget;
    int drops = 0;
    // The first callback decides whether a drag is taken; the second does the work of the drop and
    // here only counts.
    formkit::DropTarget target(widget, [&](QObject*) { return accepting; }, [&](QObject*) { ++drops; });
    EXPECT_TRUE(widget.acceptDrops());
    widget.show();
    QMimeData data;
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    EXPECT_EQ(enter.isAccepted(), accepting);
    // Sent even after a refused enter, so the drop has to be refused in its own right.
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    EXPECT_EQ(drop.isAccepted(), accepting);
    EXPECT_EQ(drops, 0) << "not inside the drag";
    // The accepted drop was only queued while its event was handled; this turn of the event loop
    // runs it.
    QCoreApplication::processEvents();
    EXPECT_EQ(drops, accepting ? 1 : 0);
    // The seam the tests use.
    EXPECT_EQ(target.DragOver(&widget), accepting);
    // A direct call runs the drop callback at once and whatever the owner would answer: the count
    // goes from 1 to 2 when accepting and from 0 to 1 when refusing.
    target.DragDrop(&widget);
    EXPECT_EQ(drops, accepting ? 2 : 1);
  }
}

}  // namespace

namespace {

// The OLE form: every step is told the keys and the place, and answers with an effect.
TEST(DropTarget, TheOleFormPassesKeysAndPlaceAndAnswersWithTheEffect) {
  suite::TestApplication();
  // Only the drop callback returns this value, so it changes whether the drop event is accepted
  // but not the list of calls.
  for (const bool take : {true, false}) {
    QWidget widget;
    std::vector<std::string> calls;
    // The enter and over handlers hold this by reference, so setting it before an event chooses
    // the effect they return for that event.
    DWORD answer = formkit::DROPEFFECT_COPY;
    const auto step = [&](const char* name) {
      // The name is copied because step's parameter is gone by the time the handler runs; the call
      // list and the answer outlive the target's use of them.
      return [&, name](QObject*, DWORD keys, const QPoint& point) {
        calls.push_back(std::string(name) + " " + std::to_string(keys) + " " + std::to_string(point.x()) + "," +
                        std::to_string(point.y()));
        return answer;
      };
    };
    formkit::DropTarget target(widget, {.dragEnter = step("enter"),
                                        .dragOver = step("over"),
                                        .dragLeave = [&] { calls.push_back("leave"); },
                                        .drop = [&](QObject*, DWORD effect, const QPoint& point) {
                                          calls.push_back("drop " + std::to_string(effect) + " " +
                                                          std::to_string(point.x()) + "," + std::to_string(point.y()));
                                          return take;
                                        }});
    EXPECT_TRUE(widget.acceptDrops());
    widget.show();
    QMimeData data;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    answer = formkit::DROPEFFECT_NONE;
    QDragEnterEvent enter(QPoint(3, 4), actions, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the moves that follow may find a place that takes the drop";

    answer = formkit::DROPEFFECT_MOVE;
    QDragMoveEvent move(QPoint(5, 6), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);

    // Unlike on entering, no effect on a move refuses that position.
    answer = formkit::DROPEFFECT_NONE;
    QDragMoveEvent refused(QPoint(7, 8), actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&widget, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&widget, &leave);

    // After the leave, a fresh enter starts a second drag over the same target.
    answer = formkit::DROPEFFECT_COPY;
    QDragEnterEvent again(QPoint(9, 10), actions, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(&widget, &again);
    QDropEvent drop(QPointF(9, 10), actions, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    EXPECT_EQ(drop.isAccepted(), take);

    // Control arrives as 8, Shift as 4 and no modifier as 0; the held left button adds nothing.
    // The drop event first asks the over handler for an effect and hands that on, so "over 8 9,10"
    // comes before "drop 1 9,10". The drop is already listed without a turn of the event loop,
    // since its result decides the event's acceptance.
    EXPECT_EQ(calls, (std::vector<std::string>{"enter 8 3,4", "over 0 5,6", "over 4 7,8", "leave", "enter 8 9,10",
                                               "over 8 9,10", "drop 1 9,10"}));
  }
}

}  // namespace
