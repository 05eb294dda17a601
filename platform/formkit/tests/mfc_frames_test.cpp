// The MFC-style frames: menus, tool bar and accelerators from tables, documents and views through
// their life, status panes, child windows stacked top to bottom.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formkit/mfc_app.h"
#include "mfc_test_views.h"
#include "testing/ui_test.h"

namespace formkit {
namespace {

using testing::RoutingDocument;

constexpr MenuItemEntry kFileItems[] = {{100, "&Open"}, {0, ""}, {101, "E&xit"}};
constexpr MenuItemEntry kEditItems[] = {{102, "&Copy\tCtrl+C"}};
constexpr MenuPopupEntry kFrameMenu[] = {{"&File", kFileItems}};
constexpr MenuPopupEntry kChildMenu[] = {{"&File", kFileItems}, {"&Edit", kEditItems}};
// Menu 10 shows while no child frame is open, menu 11 while one is; command 102 exists only in the
// second.
constexpr MenuResource kMenu10{10, kFrameMenu};
constexpr MenuResource kMenu11{11, kChildMenu};
// The 0 makes a separator, which counts as an action of the tool bar.
constexpr UINT kButtons[] = {100, 0, 102};
constexpr AcceleratorEntry kKeys[] = {{"Ctrl+O", 100}, {"Shift+Insert", 102}};
// Id 0 gives no pane that can be looked up: Pane(0) is null, while Pane(21) finds one.
constexpr UINT kIndicators[] = {0, 20, 21};

class TestApp : public CWinApp {
 public:
  BOOL InitInstance() override { return TRUE; }
};

// Builds a main frame with menus, tool bar, keys and status bar, and a template whose documents
// open in a split frame of two logging views. Tests open documents with OnFileNew and read the
// shared log.
class FramesTest : public suite::UiTest {
 protected:
  FramesTest() {
    auto frame = std::make_unique<CMDIFrameWnd>();
    // The plain pointer is taken before the frame moves into the application, which owns it from
    // then on.
    main = frame.get();
    app.SetMainFrame(std::move(frame));
    main->SetCommandStrings(&strings);
    main->SetMenuResources(&kMenu10, &kMenu11);
    main->CreateToolBar({12, kButtons}, {});
    main->LoadAccelerators(kKeys);
    main->CreateStatusBar(kIndicators, 13);
    // Both factories hand the fixture's log by reference to what they make, so documents and views
    // must be gone before the log is.
    app.AddDocTemplate(std::make_unique<CMultiDocTemplate>(
        11, "", [this] { return std::make_unique<RoutingDocument>(log); },
        [this](CDocument& document, CMDIFrameWnd& frame) { return testing::MakeSplitFrame(document, frame, log); }));
    main->resize(600, 400);
    main->show();
  }
  // Closes what a test left open while all members still exist; closing writes to the log.
  ~FramesTest() override { app.CloseAllDocuments(); }

  const StringTable strings{{100, "Open a file\nOpen"}, {102, "Copy the selection\nCopy"}};
  // Declared before app, so it is destroyed after it: a document that dies with the application
  // can still write here.
  std::vector<std::string> log;
  TestApp app;
  CMDIFrameWnd* main = nullptr;
};

TEST_F(FramesTest, TheMenuBarFollowsWhetherAChildFrameIsOpen) {
  EXPECT_EQ(main->CurrentMenuId(), 10u);
  // The frame menu has no Edit popup, so the command has no menu item yet.
  EXPECT_EQ(main->MenuAction(102), nullptr);

  CDocument* document = app.OnFileNew();
  EXPECT_EQ(main->CurrentMenuId(), 11u);
  ASSERT_NE(main->MenuAction(102), nullptr);
  EXPECT_EQ(main->MenuAction(102)->text(), "&Copy\tCtrl+C");
  EXPECT_EQ(main->menuBar()->actions().size(), 2);

  // Closing the only child frame brings the frame menu back.
  document->Frames().front()->close();
  EXPECT_EQ(main->CurrentMenuId(), 10u);
}

TEST_F(FramesTest, ItemsAndButtonsTakeTheirPromptsAndToolTipsFromTheStringTable) {
  QAction* open = main->MenuAction(100);
  ASSERT_NE(open, nullptr);
  // The part of the string before the line break becomes the status prompt, the part after it the
  // tool tip.
  EXPECT_EQ(open->statusTip(), "Open a file");
  EXPECT_EQ(open->toolTip(), "Open");
  ASSERT_NE(main->ToolBarAction(102), nullptr);
  EXPECT_EQ(main->ToolBarAction(102)->toolTip(), "Copy");
  EXPECT_EQ(main->findChild<QToolBar*>("12")->actions().size(), 3);  // with the separator
  EXPECT_EQ(main->AcceleratorCommand(QKeySequence("Ctrl+O")), 100u);
  EXPECT_EQ(main->AcceleratorCommand(QKeySequence("Shift+Insert")), 102u);
  // A key without an entry in the table gives 0, so 0 cannot serve as a command id.
  EXPECT_EQ(main->AcceleratorCommand(QKeySequence("Ctrl+Z")), 0u);
}

TEST_F(FramesTest, ToolBarButtonsFollowTheUpdateHandlersAtEveryIdleUpdate) {
  bool canCopy = false;
  // An empty handler is enough: a command that nobody handles is disabled anyway, and with one in
  // place the state depends on canCopy alone.
  main->Commands().OnCommand(102, [] {});
  main->Commands().OnUpdate(102, [&](CCmdUI& ui) { ui.Enable(canCopy); });
  main->IdleUpdate();
  EXPECT_FALSE(main->ToolBarAction(102)->isEnabled());
  EXPECT_FALSE(main->ToolBarAction(100)->isEnabled());  // nobody handles it
  canCopy = true;
  // Changing the variable does not touch the button; the update handler is asked again only in the
  // next idle update.
  main->IdleUpdate();
  EXPECT_TRUE(main->ToolBarAction(102)->isEnabled());
}

TEST_F(FramesTest, AnAcceleratorRunsItsCommandOnlyWhileItIsEnabled) {
  int opens = 0;
  bool allowed = false;
  main->Commands().OnCommand(100, [&] { ++opens; });
  main->Commands().OnUpdate(100, [&](CCmdUI& ui) { ui.Enable(allowed); });
  main->activateWindow();
  // Activation arrives through the event loop, and Qt runs shortcuts only in the active window, so
  // the keys wait for it.
  ASSERT_TRUE(suite::PumpUntil([&] { return main->isActiveWindow(); }));

  // Pressed while the command is disabled, so it must not count. The second press works with no
  // IdleUpdate call in between: the update handler is asked when the key arrives.
  QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
  allowed = true;
  QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);

  EXPECT_EQ(opens, 1);
}

TEST_F(FramesTest, ClosingTheLastFrameClosesTheDocumentAndDestroysTheViewsAtOnce) {
  CDocument* document = app.OnFileNew();
  EXPECT_EQ(log, (std::vector<std::string>{"left initial update", "right initial update"}));
  // Drops the entries from opening, so that the positions used below count from the close.
  log.clear();

  document->Frames().front()->close();

  // All of it before close() returned, without the event loop; the views go in either order.
  ASSERT_EQ(log.size(), 6u);
  // Sorts entries 3 and 4 only, the two "deleted" lines of the views. The size check before it
  // keeps this range inside the log.
  std::sort(log.begin() + 3, log.begin() + 5);
  EXPECT_EQ(log, (std::vector<std::string>{"close document", "left destroy", "right destroy", "left deleted",
                                           "right deleted", "document deleted"}));
  // The document has been deleted by now, so the result is read from the application and the main
  // frame and no longer through the document pointer.
  EXPECT_TRUE(app.FirstDocTemplate()->Documents().empty());
  EXPECT_TRUE(main->ChildFrames().empty());
}

TEST_F(FramesTest, UpdateAllViewsLeavesOutTheSender) {
  CDocument* document = app.OnFileNew();
  CMDIChildWnd* frame = document->Frames().front();
  log.clear();
  const std::string path = "C:\\dir";
  // The left view is the sender and gets no update; the right one gets the number and the path
  // unchanged.
  document->UpdateAllViews(testing::ViewNamed(*frame, "left"), 7, &path);
  EXPECT_EQ(log, std::vector<std::string>{"right update 7 C:\\dir"});
}

TEST_F(FramesTest, TiledChildrenAreStackedTopToBottomTheActiveOneFirst) {
  CDocument* first = app.OnFileNew();
  CDocument* second = app.OnFileNew();
  CMDIChildWnd* firstFrame = first->Frames().front();
  CMDIChildWnd* secondFrame = second->Frames().front();
  // Makes the frame opened first the active one, so its place at the top comes from being active.
  firstFrame->MDIActivate();
  main->MDITileHorizontal();

  const int width = main->MdiArea()->viewport()->width();
  EXPECT_EQ(firstFrame->geometry().top(), 0);
  // QRect's bottom() is the last row inside the rectangle, so + 1 means that the frames touch
  // without gap or overlap.
  EXPECT_EQ(secondFrame->geometry().top(), firstFrame->geometry().bottom() + 1);
  EXPECT_EQ(firstFrame->width(), width);
  EXPECT_EQ(secondFrame->width(), width);
  EXPECT_EQ(main->MDIGetActive(), firstFrame);
}

TEST_F(FramesTest, StatusPanesShowABitmapWhoseNumberCanBeReadBack) {
  StatusPane* pane = main->Pane(21);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(main->Pane(0), nullptr);
  // 0 stands for no bitmap set.
  EXPECT_EQ(pane->BitmapNumber(), 0u);
  QPixmap bitmap(13, 13);
  bitmap.fill(Qt::green);
  pane->SetBitmap(138, bitmap);
  EXPECT_EQ(pane->BitmapNumber(), 138u);
  // The pane takes its width from the bitmap, 13 pixels, and adds the margin on both sides.
  EXPECT_EQ(pane->width(), 13 + 2 * StatusPane::kMargin);
}

}  // namespace
}  // namespace formkit
