// Mouse handlers of the form library's kind: a label's click and double click, a control's own
// mouse moves, and the free-standing pop-up menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "formkit/controls.h"
#include "formkit/mouse_move.h"
#include "formkit/popup_menu.h"
#include "testing/ui_test.h"

namespace {

class MouseTest : public ::testing::Test {
 protected:
  MouseTest() { suite::TestApplication(); }
};

TEST_F(MouseTest, LabelRunsItsClickAndDoubleClickHandlers) {
  QWidget window;
  window.resize(200, 100);
  auto* label = new formkit::Label(QStringLiteral("Patent"), &window);
  label->setGeometry(10, 10, 100, 20);
  window.show();
  int clicks = 0;
  int doubleClicks = 0;
  label->setOnClick([&] { ++clicks; });
  label->setOnDblClick([&] { ++doubleClicks; });

  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubleClicks, 0);
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(doubleClicks, 1);

  // An error in a handler is shown, and the label goes on working.
  ui::DialogScript dialogs;
  dialogs.answerMessage(IDOK);
  label->setOnClick([] { throw std::runtime_error("broken"); });
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_NE(dialogs.shown()[0].text.find("broken"), std::string::npos);
}

TEST_F(MouseTest, MouseMoveRunsOnlyOverTheControlsOwnBackground) {
  QWidget window;
  window.resize(300, 200);
  auto* page = new QWidget(&window);
  page->setGeometry(0, 0, 300, 200);
  auto* button = new QPushButton(QStringLiteral("child"), page);
  button->setGeometry(100, 100, 80, 30);
  button->setMouseTracking(true);  // it gets moves without a button down, ignores them, Qt hands them up
  auto* hidden = new QPushButton(QStringLiteral("hidden"), page);
  hidden->setGeometry(10, 150, 80, 30);
  hidden->hide();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  int moves = 0;
  formkit::SetOnMouseMove(*page, [&] { ++moves; });
  EXPECT_TRUE(page->hasMouseTracking());
  const struct {
    QWidget* over;
    QPoint at;
    int runs;
  } cases[] = {
      {page, {20, 20}, 1},     // the background
      {button, {10, 10}, 0},   // a child, whose unhandled move goes up to the page
      {page, {40, 60}, 1},
      {page, {20, 160}, 1},    // where only a hidden child stands
  };
  for (const auto& c : cases) {
    moves = 0;
    QTest::mouseMove(c.over, c.at);
    EXPECT_EQ(moves, c.runs) << c.at.x() << "," << c.at.y();
  }

  int replaced = 0;
  formkit::SetOnMouseMove(*page, [&] { ++replaced; });
  moves = 0;
  QTest::mouseMove(page, {30, 30});
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(replaced, 1);
}

TEST_F(MouseTest, PopupMenuRecordsWhereItWasAskedForAndRunsItsItems) {
  QWidget owner;
  formkit::PopupMenu menu(owner, "PopupMenu1");
  QString chosen;
  menu.AddItem("No1", QStringLiteral("No"), [&] { chosen = "No"; });
  menu.AddItem("Yes1", QStringLiteral("Yes"), [&] { chosen = "Yes"; });
  EXPECT_EQ(owner.findChild<QMenu*>("PopupMenu1"), &menu);
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[1]->objectName(), "Yes1");
  EXPECT_EQ(menu.actions()[1]->text(), "Yes");

  EXPECT_FALSE(menu.LastPopup().has_value());
  menu.Popup({120, 340});
  menu.Popup({7, 8});
  EXPECT_EQ(menu.PopupCount(), 2);
  EXPECT_EQ(menu.LastPopup(), QPoint(7, 8));
  EXPECT_FALSE(menu.isVisible());  // headless: nobody could choose from it

  owner.findChild<QAction*>("Yes1")->trigger();
  EXPECT_EQ(chosen, "Yes");
}

}  // namespace
