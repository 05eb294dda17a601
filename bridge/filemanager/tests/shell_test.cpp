// The application shell: the main frame at start, its resources, the machine windows and the
// Connect and New commands, the document stamps and the routing of commands between the two views.
#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <algorithm>

#include "child_frame.h"
#include "drive_view.h"
#include "file_view.h"
#include "link_events.h"
#include "orvex_fixture.h"
#include "orvex_resources.h"
#include "quill_doc.h"

namespace orvex {
namespace {

using testing::OrvexTest;

// SetUp starts the whole application, so a test begins with the local machine window open, the
// local slot filled and LocalWindowOpen at 1. Tests then change the flags through `app`, run
// commands through the frame, and script the answers to message boxes through `dialogs`.
class ShellTest : public OrvexTest {
 protected:
  void SetUp() override { Start(); }

  std::vector<formkit::CMDIChildWnd*> Windows() { return Frame().ChildFrames(); }
  std::vector<std::string> WindowTitles() {
    std::vector<std::string> titles;
    for (auto* window : Windows()) titles.push_back(window->windowTitle().toStdString());
    return titles;
  }
  // Goes from the document to its first view and on to that view's frame, so the result does not
  // depend on window titles or order. A slot is null while its side is closed; null also comes
  // back when no document has the wanted side.
  formkit::CMDIChildWnd* WindowOf(LONG side) {
    for (CQuillDoc* document : app->DocumentSlots)
      if (document && document->Side == side) return document->Views().front()->GetParentFrame();
    return nullptr;
  }
};

TEST_F(ShellTest, StartShowsTheTitledFrameWithTheLocalMachineWindow) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(Frame().windowTitle(), "Orvex");
  EXPECT_EQ(Frame().pos(), QPoint(20, 20));
  // The frame leaves 20 pixels free at the left, right and top and 30 at the bottom: on an 800 by
  // 600 screen it is 760 by 550 at (20, 20) and so ends at x 780, y 570.
  EXPECT_EQ(Frame().size(), QSize(screen.width() - 40, screen.height() - 50));
  EXPECT_EQ(WindowTitles(), std::vector<std::string>{"Local Machine"});
  EXPECT_EQ(Frame().CurrentMenuId(), IDR_ORVEXTYPE);
  EXPECT_EQ(app->LocalWindowOpen, 1);
  EXPECT_EQ(app->RemoteWindowOpen, 0);
  EXPECT_EQ(RecordCount("bind PIPEDEV-1 1"), 1);

  // The frame lists its windows by their base type, while the splitter and its two views belong to
  // CChildFrame. The assertion has to come before the pointer is used.
  auto* window = dynamic_cast<CChildFrame*>(Windows().front());
  ASSERT_NE(window, nullptr);
  QSplitter* splitter = window->Splitter();
  ASSERT_EQ(splitter->count(), 2);
  EXPECT_EQ(splitter->widget(0), window->DriveView());
  EXPECT_EQ(splitter->widget(1), window->FileView());
  EXPECT_EQ(window->DriveView()->width(), CChildFrame::kDriveViewWidth);

  window->showMaximized();  // the window's title stays its own
  // Qt can merge the title of a maximized MDI window into that of its main window, as in "Main -
  // [Child]". The events are pumped first so that such a change would have happened by the time
  // the title is read.
  PumpBriefly();
  EXPECT_EQ(Frame().windowTitle(), "Orvex");
}

TEST_F(ShellTest, TheFrameIsNeverNarrowerThan320Pixels) {
  struct Case {
    int screenWidth;
    int width;
  };
  // The width is the screen's less 40, held at 320 or more. 361 gives 321, 360 meets the limit
  // exactly, and 300 would give 260 but stays at 320.
  for (const Case& c : {Case{800, 760}, Case{361, 321}, Case{360, 320}, Case{300, 320}}) {
    Frame().PlaceMainFrame(QRect(0, 0, c.screenWidth, 600));
    EXPECT_EQ(Frame().width(), c.width) << c.screenWidth;
  }
  // The limit belongs to the frame and not just to its placing: a later resize to 200 is held at
  // 320 too.
  Frame().resize(200, 400);
  EXPECT_EQ(Frame().width(), 320);
  // The right half of a screen 1,600 pixels wide, as "--place right" gives it.
  Frame().PlaceMainFrame(QRect(800, 0, 800, 600));
  // Margins count from the rectangle that was passed in, not from the screen's origin: x is 800 +
  // 20 and the width 800 - 40.
  EXPECT_EQ(Frame().pos(), QPoint(820, 20));
  EXPECT_EQ(Frame().width(), 760);
}

TEST_F(ShellTest, CommandsTakeTheirTextsPromptsTipsMenusButtonsAndKeysFromTheTables) {
  struct Case {
    UINT id;
    const char* item;
    const char* prompt;
    const char* tip;
  };
  const Case cases[] = {
      {ID_CONNECT_LOCAL, "&Local\tCtrl+L", "Connect to the local machine", "Local"},
      {ID_CONNECT_REMOTE, "&Remote\tCtrl+R", "Connect to the remote machine", "Remote"},
      {ID_OPTION_REFRESH, "&Refresh", "Refresh the selected window", "Refresh"},
      {ID_WINDOW_CLOSE, "Close", "Close the current windows", "Close Window"},
      {ID_FILE_NEW_FOLDER, "New Folder...", "Create a new folder in the current directory", "New Folder"},
      {ID_EDIT_DELETE, "&Delete\tDel", "Delete the selection", "Delete"},
      {ID_FILE_PRINT_FILE, "Print", "Print the selected file with the associated application", "Print"},
      {ID_FILE_VIEW, "View...", "View the selected file with the associated application", "View"},
      {ID_OPTION_SETTINGS, "Settings...", "Display settings dialog box", "Settings"},
      {ID_APP_EXIT, "E&xit", "Quit the application; disconnect the link", "Exit"},
  };
  for (const Case& c : cases) {
    QAction* item = Frame().MenuAction(c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->text().toStdString(), c.item);
    EXPECT_EQ(item->statusTip().toStdString(), c.prompt);
    EXPECT_EQ(item->toolTip().toStdString(), c.tip);
  }

  // Reads the menu bar afresh at each call, so the same lambda serves before and after the menus
  // are exchanged.
  auto popups = [&] {
    std::vector<std::string> titles;
    for (QAction* popup : Frame().menuBar()->actions()) titles.push_back(popup->text().toStdString());
    return titles;
  };
  EXPECT_EQ(popups(), (std::vector<std::string>{"&File", "&Edit", "&Connect", "&Window", "&Option", "&Help"}));
  // Closing the last window puts the main frame's own menu back, which drops the Edit, Window and
  // Option popups.
  Windows().front()->close();
  EXPECT_EQ(Frame().CurrentMenuId(), IDR_MAINFRAME);
  EXPECT_EQ(popups(), (std::vector<std::string>{"&File", "&Connect", "&Help"}));
  ASSERT_NE(Frame().MenuAction(ID_FILE_MAKE_DISK), nullptr);
  EXPECT_EQ(Frame().MenuAction(ID_FILE_MAKE_DISK)->statusTip(), "Make an installation disk");

  std::vector<UINT> buttons;
  for (UINT id : {ID_FILE_NEW_FOLDER, ID_FILE_VIEW, ID_FILE_PRINT_FILE, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
                  ID_EDIT_DELETE, ID_APP_ABOUT, ID_HELP_FINDER})
    if (Frame().ToolBarAction(id)) buttons.push_back(id);
  // Nine ids are looked up above and only those with a button are kept, so 9 means that none is
  // lacking.
  EXPECT_EQ(buttons.size(), 9u);
  EXPECT_EQ(Frame().ToolBar()->objectName(), "143");

  const std::pair<const char*, UINT> keys[] = {
      {"Ctrl+N", ID_FILE_NEW},     {"Ctrl+O", ID_FILE_OPEN},         {"Ctrl+S", ID_FILE_SAVE},
      {"Ctrl+Z", ID_EDIT_UNDO},    {"Alt+Backspace", ID_EDIT_UNDO},  {"Ctrl+X", ID_EDIT_CUT},
      {"Shift+Del", ID_EDIT_CUT},  {"Ctrl+C", ID_EDIT_COPY},         {"Ctrl+Ins", ID_EDIT_COPY},
      {"Ctrl+V", ID_EDIT_PASTE},   {"Shift+Ins", ID_EDIT_PASTE},     {"F6", ID_NEXT_PANE},
      {"Shift+F6", ID_PREV_PANE},  {"Shift+F1", ID_CONTEXT_HELP},    {"F1", ID_HELP},
      {"Ctrl+L", 0},               {"Ctrl+R", 0},
  };
  // Some commands have two keys, such as Undo with Ctrl+Z and Alt+Backspace. Ctrl+L and Ctrl+R
  // expect 0, no command, although the Connect items show them after the tab in their texts.
  for (const auto& [sequence, id] : keys) EXPECT_EQ(Frame().AcceleratorCommand(QKeySequence(sequence)), id) << sequence;
}

TEST_F(ShellTest, ConnectItemsFollowTheWindowFlagsAndPanesTheLinkFlags) {
  struct ConnectCase {
    LONG localOpen, remoteOpen;
    bool localEnabled, remoteEnabled;
  };
  // An item is enabled while the flag of its own side is 0, whatever the other side's is: {1, 0}
  // disables Local and enables Remote.
  for (const ConnectCase& c : {ConnectCase{1, 0, false, true}, ConnectCase{0, 1, true, false},
                               ConnectCase{1, 1, false, false}, ConnectCase{0, 0, true, true}}) {
    // The flags are written directly and no window opens or closes, so the queries show that the
    // items go by the flags and not by the windows on screen.
    app->LocalWindowOpen = c.localOpen;
    app->RemoteWindowOpen = c.remoteOpen;
    EXPECT_EQ(Frame().QueryFrameCommand(ID_CONNECT_LOCAL).enabled, c.localEnabled);
    EXPECT_EQ(Frame().QueryFrameCommand(ID_CONNECT_REMOTE).enabled, c.remoteEnabled);
  }

  struct PaneCase {
    LONG attached, peer;
    UINT cablePane, peerPane;
  };
  // The two panes are independent. The last case has a peer without an attached device and still
  // expects the peer's pane to show the link as up.
  for (const PaneCase& c : {PaneCase{0, 0, IDB_LINK_DOWN, IDB_LINK_DOWN}, PaneCase{1, 0, IDB_LINK_UP, IDB_LINK_DOWN},
                            PaneCase{1, 1, IDB_LINK_UP, IDB_LINK_UP}, PaneCase{0, 1, IDB_LINK_DOWN, IDB_LINK_UP}}) {
    app->DeviceAttached = c.attached;
    app->PeerPresent = c.peer;
    Frame().IdleUpdate();
    EXPECT_EQ(Frame().Pane(ID_INDICATOR_CABLE)->BitmapNumber(), c.cablePane);
    EXPECT_EQ(Frame().Pane(ID_INDICATOR_PEER)->BitmapNumber(), c.peerPane);
  }
}

TEST_F(ShellTest, ConnectLocalReopensOnlyAClosedLocalWindow) {
  // The command is refused because its item is disabled. The handler is then called directly, past
  // that check, and must not add a second local window on its own account either.
  EXPECT_FALSE(Frame().RunFrameCommand(ID_CONNECT_LOCAL));
  app->OnConnectLocal();
  EXPECT_EQ(Windows().size(), 1u);

  Windows().front()->close();
  // Closing the window must clear both the flag and the slot before close() returns, since nothing
  // is pumped in between. The cleared flag is what enables the command again.
  EXPECT_EQ(app->LocalWindowOpen, 0);
  EXPECT_EQ(app->DocumentSlots[0], nullptr);
  EXPECT_TRUE(Frame().RunFrameCommand(ID_CONNECT_LOCAL));
  EXPECT_EQ(WindowTitles(), std::vector<std::string>{"Local Machine"});
  EXPECT_EQ(app->LocalWindowOpen, 1);
}

TEST_F(ShellTest, ConnectRemoteWithoutAPeerAsksAndNoChangesNothing) {
  // The answer is given ahead because the handler asks and acts within one call; by the time it
  // returns, the question is over.
  dialogs.answerMessage(IDNO);
  app->OnConnectRemote();

  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "The remote connection doesn't exist. Open the remote machine window anyway?");
  EXPECT_EQ(dialogs.shown()[0].buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(WindowTitles(), std::vector<std::string>{"Local Machine"});
  EXPECT_EQ(app->RemoteWindowOpen, 0);
  EXPECT_EQ(app->DocumentSlots[1], nullptr);
}

TEST_F(ShellTest, YesOpensTheRemoteWindowBelowTheActiveLocalOneAndTheWatcherClosesItWithoutAPeer) {
  dialogs.answerMessage(IDYES);
  app->OnConnectRemote();

  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{"Local Machine", "Remote Machine"}));
  EXPECT_EQ(app->RemoteWindowOpen, 1);
  formkit::CMDIChildWnd* local = WindowOf(kLocalSide);
  formkit::CMDIChildWnd* remote = WindowOf(kRemoteSide);
  // The local window stays the active one although the remote window was opened after it.
  EXPECT_EQ(Frame().MDIGetActive(), local);
  EXPECT_EQ(local->geometry().top(), 0);
  // QRect::bottom() is the last row inside the rectangle, so one more is the first row below it. A
  // local window 300 high at top 0 has bottom 299, and the remote one starts at 300 with no gap or
  // overlap.
  EXPECT_EQ(remote->geometry().top(), local->geometry().bottom() + 1);
  EXPECT_EQ(local->width(), remote->width());

  // PeerPresent was never set here, so the application closes the window by itself while messages
  // are pumped. The test waits for the flag because the moment of closing is not fixed.
  EXPECT_TRUE(PumpUntil([&] { return app->RemoteWindowOpen == 0; }));
  EXPECT_EQ(WindowTitles(), std::vector<std::string>{"Local Machine"});
}

TEST_F(ShellTest, NewOpensAWindowOnlyWhereASlotIsFreeAndThatSideIsClosed) {
  app->PeerPresent = 1;  // keeps a remote window open
  struct Case {
    bool closeLocal;
    LONG side;
    bool enabled;
  };
  // The cases build on each other and must keep this order. Local is refused while its window is
  // open, then opens after that window is closed, and the remote window joins it last, which
  // leaves both slots taken for the checks below.
  for (const Case& c : {Case{false, kLocalSide, false}, Case{true, kLocalSide, true}, Case{false, kRemoteSide, true}}) {
    if (c.closeLocal) Windows().front()->close();
    app->NewDocumentSide = c.side;
    // Counted after the close, so that the difference shows only what New did: in the second case
    // it goes from 0 to 1.
    const std::size_t before = Windows().size();
    EXPECT_EQ(Frame().QueryFrameCommand(ID_FILE_NEW).enabled, c.enabled);
    Frame().RunFrameCommand(ID_FILE_NEW);
    EXPECT_EQ(Windows().size(), before + (c.enabled ? 1 : 0)) << c.side;
  }
  EXPECT_EQ(app->LocalWindowOpen, 1);
  EXPECT_EQ(app->RemoteWindowOpen, 1);
  app->NewDocumentSide = kLocalSide;
  EXPECT_FALSE(Frame().RunFrameCommand(ID_FILE_NEW));  // both slots are taken
  for (UINT id : {ID_FILE_OPEN, ID_FILE_SAVE, ID_EDIT_UNDO}) EXPECT_FALSE(Frame().QueryFrameCommand(id).enabled) << id;
  EXPECT_EQ(Windows().size(), 2u);
}

TEST_F(ShellTest, DocumentsMadeOneAfterTheOtherHaveDifferentStamps) {
  // With a peer present the remote window opens without the question, so no answer is scripted.
  app->PeerPresent = 1;
  app->OnConnectRemote();
  ASSERT_NE(app->DocumentSlots[1], nullptr);
  EXPECT_NE(app->DocumentSlots[0]->Stamp, app->DocumentSlots[1]->Stamp);
  // Two stamps taken straight after each other must differ as well, so a value that changes only
  // with a coarse clock would not do. The order in which the two calls run does not matter.
  EXPECT_NE(NextDocumentStamp(), NextDocumentStamp());
}

TEST_F(ShellTest, HelpCommandsSayThereIsNoHelpFile) {
  for (UINT id : {ID_HELP_FINDER, ID_CONTEXT_HELP, ID_HELP, ID_DEFAULT_HELP}) {
    // One answer for each command; the four boxes counted below show that no command skipped its
    // message or showed a second one.
    dialogs.answerMessage(IDOK);
    EXPECT_TRUE(Frame().RunFrameCommand(id)) << id;
  }
  ASSERT_EQ(dialogs.shown().size(), 4u);
  EXPECT_EQ(dialogs.shown()[0].text, "Help is not available: no help file is installed with Orvex.");
}

TEST_F(ShellTest, LinkEventsReachTheMainFrameAsPostedMessagesAndSetThePaneFlags) {
  LinkEventCallback(USBCMD_EVENT_PEER_EXIST, nullptr);
  LinkEventCallback(USBCMD_EVENT_REFRESH_DIRECTORY, nullptr);  // no record: nothing to post
  // The callback itself only posts, so the flag changes once the main frame has handled the
  // message, and the test has to pump until then.
  ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 1; }));
  const auto lines = TestRecord::Lines();
  const auto first = std::find(lines.begin(), lines.end(), "event 5");
  ASSERT_NE(first, lines.end());
  // The three lines must stand next to each other in the record, starting at the first "event 5";
  // another line between them fails the test.
  EXPECT_EQ(std::vector<std::string>(first, first + 3), (std::vector<std::string>{"event 5", "event 6", "event 3"}));
  EXPECT_EQ(RecordCount("event 9"), 0);
  EXPECT_EQ(Frame().Pane(ID_INDICATOR_PEER)->BitmapNumber(), IDB_LINK_UP);

  // A refresh request keeps at most 259 characters of the peer's path and name.
  const DWORD code = 0x21;
  const std::string longPath(400, 'p');
  // The record holds pointers only, so `code` and `longPath` must live until the callback has
  // returned.
  const USBCMD_REFRESH_INFO info{&code, longPath.c_str(), "C:\\target"};
  LinkEventCallback(USBCMD_EVENT_REFRESH_DIRECTORY, const_cast<USBCMD_REFRESH_INFO*>(&info));
  // Read without pumping, so the callback must have stored its own copy of the texts before
  // returning. The 400-character path arrives cut to kMostRefreshText characters, the short name
  // whole.
  const RefreshRequest refresh = LastRefreshRequest();
  EXPECT_EQ(refresh.code, 0x21u);
  EXPECT_EQ(refresh.path, std::string(kMostRefreshText, 'p'));
  EXPECT_EQ(refresh.name, "C:\\target");

  LinkEventCallback(USBCMD_EVENT_PEER_QUIT, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 0; }));
  // A peer that quits also raises the cancel flag, besides clearing PeerPresent.
  EXPECT_EQ(app->CancelFlag, 1);
}

// A view that handles one command.
class CommandView : public QWidget, public formkit::CView {
 public:
  // The handler keeps a reference to the caller's counter, which therefore has to outlive the
  // view.
  CommandView(UINT id, int& runs) { Commands().OnCommand(id, [&runs] { ++runs; }); }
  QWidget* ViewWidget() override { return this; }
};

TEST_F(ShellTest, AMenuCommandTheFocusedViewDoesNotHandleReachesTheOtherView) {
  CQuillDoc document;
  int focusedRuns = 0, otherRuns = 0;
  auto* frame = new formkit::CMDIChildWnd(document);
  auto* focused = new CommandView(40001, focusedRuns);
  auto* other = new CommandView(40002, otherRuns);
  auto* splitter = new QSplitter;
  splitter->addWidget(focused);
  splitter->addWidget(other);
  frame->setWidget(splitter);
  // The splitter only lays the widgets out. Attaching is what makes the frame know them as views,
  // and so what puts them on the command route.
  frame->AttachView(focused);
  frame->AttachView(other);
  Frame().AddChildFrame(frame);
  frame->show();
  frame->MDIActivate();
  // Makes this view the first to be offered a command.
  frame->SetActiveView(focused);

  // The active view has no handler for 40002, so the command must pass on to the other view. 40001
  // stops at the active one, and the counts of 1 show that neither command ran twice.
  EXPECT_TRUE(Frame().RunFrameCommand(40002));
  EXPECT_TRUE(Frame().RunFrameCommand(40001));
  EXPECT_EQ(otherRuns, 1);
  EXPECT_EQ(focusedRuns, 1);
  // The frame refers to `document` and its views to the counters, all of them locals of this test,
  // so it has to go before they do.
  frame->DestroyFrame();
}

}  // namespace
}  // namespace orvex
