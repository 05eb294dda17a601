// Link events: what the callback posts from a foreign thread, what the main frame does with each
// event, the lock while the peer operates, the cable and the peer on a real cable to PC B, and
// the answers to power broadcasts.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <thread>

#include "dialogs/notice_dialogs.h"
#include "drive_view.h"
#include "formkit/messages.h"
#include "link_events.h"
#include "orvex_fixture.h"
#include "orvex_resources.h"
#include "quill_doc.h"
#include "transfer/cable.h"
#include "win32/power.h"
#include "win32/sync.h"

namespace orvex {
namespace {

using testing::OrvexTest;

// A window that keeps what is posted to it.
class PostedMessages {
 public:
  // The handler appends under the mutex, which Received and Clear also take, so messages can be
  // read while others arrive.
  PostedMessages() : port_(&window_, [this](const formkit::WindowMessage& message) {
    std::lock_guard lock(mutex_);
    received_.push_back(message);
  }) {}
  formkit::PostTarget Target() const { return port_.target(); }
  // Returns a copy made under the lock, so callers can loop over it without holding the mutex.
  std::vector<formkit::WindowMessage> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  QWidget window_;
  std::mutex mutex_;
  std::vector<formkit::WindowMessage> received_;
  // Declared last on purpose: the window, mutex and vector exist before the handler can run, and
  // the port goes first on destruction.
  formkit::MessagePort port_;
};

// Runs the callback on a thread of its own, as Command's and the transport's threads do.
void CallFromForeignThread(DWORD event, void* param) {
  // The join means param need only live until this function returns. The posted message can still
  // be waiting for the event loop at that point.
  std::thread([event, param] { LinkEventCallback(event, param); }).join();
}

class LinkCallbackTest : public ::testing::Test {
 protected:
  LinkCallbackTest() : application_(suite::TestApplication()) { SetLinkEventTarget(window.Target()); }
  // The target is cleared in the destructor body, which runs before the window member is
  // destroyed, so later events have no dead window to go to.
  ~LinkCallbackTest() override { SetLinkEventTarget({}); }

  // Sends one event and returns what arrived, as pairs of event number and lParam. The wait ends
  // at the expected number of messages or after 500 ms. A timeout is not an error here: the caller
  // compares the whole list, so missing and surplus messages both show up there.
  std::vector<std::pair<WPARAM, LPARAM>> PostedAfter(DWORD event, void* param, std::size_t expected) {
    window.Clear();
    CallFromForeignThread(event, param);
    suite::PumpUntil([&] { return window.Received().size() >= expected; }, std::chrono::milliseconds(500));
    std::vector<std::pair<WPARAM, LPARAM>> posted;
    for (const auto& message : window.Received()) {
      EXPECT_EQ(message.message, WM_LINK_EVENT);
      posted.emplace_back(message.wParam, message.lParam);
    }
    return posted;
  }

 private:
  QApplication& application_;  // before any widget

 protected:
  PostedMessages window;
};

TEST_F(LinkCallbackTest, EachEventPostsWhatTheMainFrameActsOn) {
  struct Case {
    DWORD event;
    std::vector<WPARAM> posted;
  };
  // A peer that appears posts 5 and 6 ahead of its own 3, and the order is part of the check. The
  // last rows are numbers with no event behind them, among them 10, just past the highest event
  // number, and the window message's own number; they must post nothing.
  const Case cases[] = {
      {USBCMD_EVENT_DEVICE_ATTACH, {1}},
      {USBCMD_EVENT_DEVICE_DETACH, {2}},
      {USBCMD_EVENT_PEER_EXIST, {5, 6, 3}},
      {USBCMD_EVENT_PEER_QUIT, {4}},
      {USBCMD_EVENT_RESET_RECEIVE, {5}},
      {USBCMD_EVENT_RESET_SEND, {6}},
      {USBCMD_EVENT_BEGIN_SESSION, {7}},
      {USBCMD_EVENT_END_SESSION, {8}},
      {LINK_EVENT_CLOSE_REMOTE, {2022}},
      {USBCMD_EVENT_REFRESH_DIRECTORY, {}},  // without its record
      {0, {}},
      {10, {}},
      {WM_LINK_EVENT, {}},
      {0xFFFFFFFF, {}},
  };
  for (const Case& c : cases) {
    std::vector<WPARAM> posted;
    for (const auto& [event, lParam] : PostedAfter(c.event, nullptr, c.posted.size())) {
      posted.push_back(event);
      EXPECT_EQ(lParam, 0);
    }
    EXPECT_EQ(posted, c.posted) << c.event;
  }
}

TEST_F(LinkCallbackTest, ARefreshEventCarriesItsOwnBoundedCopyOfCodePathAndName) {
  struct Case {
    std::size_t pathLength;
    bool terminated;
    std::size_t keptLength;
  };
  // The first case is longer than the limit and is cut to it. The second fills the limit exactly
  // with no terminator, so the copy must stop by count. The last two are kept whole, down to the
  // empty path.
  for (const Case& c : {Case{300, true, kMostRefreshText}, Case{kMostRefreshText, false, kMostRefreshText},
                        Case{12, true, 12}, Case{0, true, 0}}) {
    // Exactly the bytes the peer sent: a text without a terminator is not read past its end.
    std::vector<char> path(c.pathLength + (c.terminated ? 1 : 0), 'p');
    if (c.terminated) path.back() = '\0';
    // The code uses all 32 bits, so a copy through a narrower type would be noticed. The record
    // holds a pointer to it, which means the callback has to copy the value, not the address.
    const DWORD code = 0xABCDEF32;
    const USBCMD_REFRESH_INFO info{&code, path.data(), "C:\\target"};

    // The callback takes a plain void pointer, so the const has to be cast away.
    const auto posted = PostedAfter(USBCMD_EVENT_REFRESH_DIRECTORY, const_cast<USBCMD_REFRESH_INFO*>(&info), 1);
    path.assign(path.size(), 'x');  // the peer's record is gone once the callback returned

    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, USBCMD_EVENT_REFRESH_DIRECTORY);
    const auto request = TakeRefreshRequest(posted[0].second);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->code, code);
    EXPECT_EQ(request->path, std::string(c.keptLength, 'p'));
    EXPECT_EQ(request->name, "C:\\target");
    EXPECT_FALSE(TakeRefreshRequest(posted[0].second));  // taken once
  }
}

TEST_F(LinkCallbackTest, TwoQuickRefreshEventsKeepTheirOwnRequests) {
  const DWORD first = 0x01, second = 0x12;
  const USBCMD_REFRESH_INFO one{&first, "C:\\a", "C:\\one"}, two{&second, "C:\\b", "C:\\two"};
  // Both events are sent before this thread pumps messages, so two requests wait at the same time.
  // A single shared slot would lose the first.
  std::thread([&] {
    LinkEventCallback(USBCMD_EVENT_REFRESH_DIRECTORY, const_cast<USBCMD_REFRESH_INFO*>(&one));
    LinkEventCallback(USBCMD_EVENT_REFRESH_DIRECTORY, const_cast<USBCMD_REFRESH_INFO*>(&two));
  }).join();
  ASSERT_TRUE(suite::PumpUntil([&] { return window.Received().size() == 2; }));

  const auto received = window.Received();
  // Each message's lParam leads to its own request, and the messages arrive in the order in which
  // they were sent.
  const auto a = TakeRefreshRequest(received[0].lParam);
  const auto b = TakeRefreshRequest(received[1].lParam);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::make_tuple(a->code, a->path, a->name), std::make_tuple(first, std::string("C:\\a"), std::string("C:\\one")));
  EXPECT_EQ(std::make_tuple(b->code, b->path, b->name), std::make_tuple(second, std::string("C:\\b"), std::string("C:\\two")));
}

TEST_F(LinkCallbackTest, WithTheWindowGoneNothingIsPostedAndNoRequestWaits) {
  const DWORD code = 0x01;
  const USBCMD_REFRESH_INFO info{&code, "C:\\a", "C:\\b"};
  {
    // This window dies at the end of the block while it is still the set target, which is the
    // state the next three events run into.
    PostedMessages gone;
    SetLinkEventTarget(gone.Target());
  }
  for (DWORD event : {USBCMD_EVENT_PEER_EXIST, USBCMD_EVENT_REFRESH_DIRECTORY, LINK_EVENT_CLOSE_REMOTE})
    CallFromForeignThread(event, const_cast<USBCMD_REFRESH_INFO*>(&info));
  SetLinkEventTarget(window.Target());
  CallFromForeignThread(USBCMD_EVENT_REFRESH_DIRECTORY, const_cast<USBCMD_REFRESH_INFO*>(&info));
  // Exactly one message must arrive, so the earlier events were dropped and not held back for the
  // new target.
  ASSERT_TRUE(suite::PumpUntil([&] { return window.Received().size() == 1; }));
  // The dropped event's request did not stay behind to answer for a later one.
  EXPECT_TRUE(TakeRefreshRequest(window.Received()[0].lParam));
}

// Orvex on PC A, its main frame acting on the events.
class LinkEventTest : public OrvexTest {
 protected:
  // Waiting for the bind's attach event keeps it from arriving in the middle of a test and
  // changing flags that a step has just checked.
  void SetUp() override {
    Start();
    PumpUntil([&] { return app->DeviceAttached == 1; });  // the bind's own event
  }

  UINT PaneBitmap(UINT pane) { return Frame().Pane(pane)->BitmapNumber(); }
  // Locking is null while no dialog exists, so the pointer is tested before visibility.
  bool LockingShown() { return app->Locking && app->Locking->isVisible(); }
};

TEST_F(LinkEventTest, EachEventSetsTheLinkFlagsPanesLockAndCancelFlag) {
  struct Step {
    DWORD event;
    BYTE changeCode;  // pending while the event arrives
    LONG attached, peer, locked, cancel;
  };
  // The steps form one sequence: the link flags carry over from row to row, and just CancelFlag
  // and ChangeCode are set anew. For example, BEGIN_SESSION locks and the DEVICE_DETACH after it
  // unlocks and sets the cancel flag. The next detach comes with change code 0x21 and leaves the
  // cancel flag at 0. PEER_QUIT follows the same rule.
  const Step steps[] = {
      {USBCMD_EVENT_DEVICE_ATTACH, 0, 1, 0, 0, 0},
      {USBCMD_EVENT_BEGIN_SESSION, 0, 1, 0, 1, 0},
      {USBCMD_EVENT_BEGIN_SESSION, 0, 1, 0, 1, 0},  // repeated: still one dialog
      {USBCMD_EVENT_END_SESSION, 0, 1, 0, 0, 0},
      {USBCMD_EVENT_END_SESSION, 0, 1, 0, 0, 0},  // 8 without 7
      {USBCMD_EVENT_BEGIN_SESSION, 0, 1, 0, 1, 0},
      {USBCMD_EVENT_DEVICE_DETACH, 0, 0, 0, 0, 1},
      {USBCMD_EVENT_DEVICE_DETACH, 0x21, 0, 0, 0, 0},  // an operation's refresh is under way
      {USBCMD_EVENT_DEVICE_ATTACH, 0, 1, 0, 0, 0},
      {USBCMD_EVENT_PEER_EXIST, 0, 1, 1, 0, 0},
      {USBCMD_EVENT_BEGIN_SESSION, 0, 1, 1, 1, 0},
      {USBCMD_EVENT_RESET_RECEIVE, 0, 1, 1, 1, 0},
      {USBCMD_EVENT_RESET_SEND, 0, 1, 1, 1, 0},
      {USBCMD_EVENT_PEER_QUIT, 0x21, 1, 0, 0, 0},
      {USBCMD_EVENT_PEER_QUIT, 0, 1, 0, 0, 1},  // 4 without 3
      {77, 0, 1, 0, 0, 0},
  };
  for (const Step& step : steps) {
    // Cleared before each step, so a 1 afterwards was set by this event.
    app->CancelFlag = 0;
    app->ChangeCode = step.changeCode;
    // The handler is called directly, without posting, and returns 1 even for the unknown event
    // 77.
    EXPECT_EQ(Frame().OnLinkEvent(step.event, 0), 1);

    SCOPED_TRACE(::testing::Message() << "event " << step.event << " with change code " << int(step.changeCode));
    EXPECT_EQ(app->DeviceAttached, step.attached);
    EXPECT_EQ(app->PeerPresent, step.peer);
    EXPECT_EQ(app->Locked, step.locked);
    EXPECT_EQ(app->CancelFlag, step.cancel);
    EXPECT_EQ(LockingShown(), step.locked == 1);
    EXPECT_EQ(app->PeerSessionActive, step.locked);
    EXPECT_EQ(PaneBitmap(ID_INDICATOR_CABLE), step.attached ? IDB_LINK_UP : IDB_LINK_DOWN);
    EXPECT_EQ(PaneBitmap(ID_INDICATOR_PEER), step.peer ? IDB_LINK_UP : IDB_LINK_DOWN);
  }
  app->ChangeCode = 0;
}

TEST_F(LinkEventTest, TheLockingDialogTakesAllInputAndGetsItBackWhenTheFrameIsActivated) {
  Frame().OnLinkEvent(USBCMD_EVENT_BEGIN_SESSION, 0);

  ASSERT_TRUE(app->Locking);
  EXPECT_EQ(app->Locking->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), app->Locking.data());
  EXPECT_EQ(RecordCount("shown dialog LockingDialog \"Locking\""), 1);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const QSize size = app->Locking->size();
  // The dialog is centred across the screen but sits a third of the way down the free height. On a
  // screen 1080 high, a dialog 120 high would be at y = 960 / 3 = 320.
  EXPECT_EQ(app->Locking->pos(), QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 3));

  Frame().activateWindow();
  // Activation is handled through the event loop, so the return of the focus has to be waited for.
  PumpUntil([&] { return QApplication::activeWindow() == app->Locking.data(); });
  EXPECT_EQ(QApplication::activeWindow(), app->Locking.data());

  Frame().OnLinkEvent(USBCMD_EVENT_END_SESSION, 0);
  // The dialog is gone after the session ends, not just hidden: the pointer itself is empty.
  EXPECT_FALSE(app->Locking);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LinkEventTest, ARefreshEventFromNowhereOrForNoWindowChangesNothing) {
  // Closing the frame of a document's view empties its slot, which leaves the refresh event
  // without a window to act on.
  for (CQuillDoc* document : app->DocumentSlots)
    if (document) document->Views().front()->GetParentFrame()->close();
  ASSERT_EQ(app->DocumentSlots[0], nullptr);

  EXPECT_EQ(Frame().OnLinkEvent(USBCMD_EVENT_REFRESH_DIRECTORY, 12345), 1);  // no such request
  const DWORD code = 0x01;
  const USBCMD_REFRESH_INFO info{&code, "C:\\a", "C:\\b"};
  LinkEventCallback(USBCMD_EVENT_REFRESH_DIRECTORY, const_cast<USBCMD_REFRESH_INFO*>(&info));
  // The count is 2 because the direct call above was recorded too; the second is the posted event.
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == 2; }));
  // The request's code is stored even though no window is open to refresh.
  EXPECT_EQ(app->RefreshCode, 0x01u);
  EXPECT_EQ(RecordCount("refresh views 1 0 1"), 1);
}

// The suspend veto: a suspend query is refused unless suspends are allowed and no operation runs.
TEST_F(LinkEventTest, PowerBroadcastsAreAnsweredByTheSettingAndTheRunningOperations) {
  // The last state covers overlap: the program's own operation begins, the peer locks and unlocks,
  // and the own operation still runs.
  enum class Running { Nothing, OwnOperation, LockedByPeer, OwnOperationAfterPeerUnlocked };
  struct Case {
    LONG systemSuspend;
    Running running;
    WPARAM event;
    LRESULT answer;
  };
  std::vector<Case> cases;
  for (LONG setting : {0, 1}) {
    for (Running running :
         {Running::Nothing, Running::OwnOperation, Running::LockedByPeer, Running::OwnOperationAfterPeerUnlocked}) {
      // Of the 2 * 4 = 8 suspend queries, exactly one is allowed: setting 1 with nothing running.
      // The other three messages of each combination are answered TRUE whatever the state.
      const bool allowed = setting == 1 && running == Running::Nothing;
      cases.push_back({setting, running, PBT_APMQUERYSUSPEND, allowed ? TRUE : BROADCAST_QUERY_DENY});
      for (WPARAM other : {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND, WPARAM{0x55}})
        cases.push_back({setting, running, other, TRUE});
    }
  }
  for (const Case& c : cases) {
    app->SystemSuspend = c.systemSuspend;
    if (c.running == Running::OwnOperation || c.running == Running::OwnOperationAfterPeerUnlocked)
      app->BeginRemoteOperation();
    if (c.running == Running::LockedByPeer || c.running == Running::OwnOperationAfterPeerUnlocked)
      Frame().OnLinkEvent(USBCMD_EVENT_BEGIN_SESSION, 0);
    // The peer's unlock must not lift the refusal that the own operation still needs, so the
    // answer for this state stays a denial.
    if (c.running == Running::OwnOperationAfterPeerUnlocked) Frame().OnLinkEvent(USBCMD_EVENT_END_SESSION, 0);

    // The result is compared as a list of one answer, so exactly one window on PC A may respond.
    EXPECT_EQ(win32::SendPowerBroadcast(pcs.a(), c.event, PBTF_APMUIALLOWED), std::vector<LRESULT>{c.answer})
        << "SystemSuspend " << c.systemSuspend << ", case " << int(c.running) << ", wParam " << c.event;

    // What the case began is undone here, so the next one starts idle. The state with an unlocked
    // peer has had its end event already and needs just its own operation ended.
    if (c.running == Running::LockedByPeer) Frame().OnLinkEvent(USBCMD_EVENT_END_SESSION, 0);
    if (c.running == Running::OwnOperation || c.running == Running::OwnOperationAfterPeerUnlocked)
      app->EndRemoteOperation();
  }
  app->SystemSuspend = 1;
  // With the setting on and nothing left running, a real suspend request passes. This also shows
  // that the cases above left no operation open.
  EXPECT_TRUE(win32::RequestSuspend(pcs.a()));
}

// A real cable to PC B: events 1 to 6 come from binds, releases and unplugging, 7 to 9 from B's
// requests through its Command.
class CablePeerTest : public OrvexTest {
 protected:
  // Slow enough that 1,000 ms of machine time stand out from host noise.
  CablePeerTest() : OrvexTest(0.2) {}

  void SetUp() override { Start(); }

  UINT PaneBitmap(UINT pane) { return Frame().Pane(pane)->BitmapNumber(); }
  // Returns null when no window for the peer is open, and the waits below use that as their
  // condition.
  CQuillDoc* RemoteDocument() {
    for (CQuillDoc* document : app->DocumentSlots)
      if (document && document->Side == kRemoteSide) return document;
    return nullptr;
  }
  // Both conditions are needed, because the peer flag and the window do not have to change at the
  // same moment.
  void BindBAndWaitForTheRemoteWindow() {
    BindB();
    ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 1 && RemoteDocument(); }));
  }
  // Makes PC B current just for the request, so Command calls inside it act as B's program and the
  // test goes back to A afterwards.
  bool OnB(const std::function<BOOL()>& request) {
    win32::MachineScope onB(pcs.b());
    return request();
  }
};

TEST_F(CablePeerTest, ThisPcsCablePaneFollowsTheBindAndThePlug) {
  // The bind's attach event comes through the event loop, so the pane must be seen up before the
  // cable is pulled.
  ASSERT_TRUE(PumpUntil([&] { return PaneBitmap(ID_INDICATOR_CABLE) == IDB_LINK_UP; }));
  transfer::UnplugCable(pcs.a(), 1);
  ASSERT_TRUE(PumpUntil([&] { return PaneBitmap(ID_INDICATOR_CABLE) == IDB_LINK_DOWN; }));
  EXPECT_EQ(app->DeviceAttached, 0);
  transfer::PlugCable(pcs.a(), 1);
  EXPECT_TRUE(PumpUntil([&] { return PaneBitmap(ID_INDICATOR_CABLE) == IDB_LINK_UP; }));
}

TEST_F(CablePeerTest, APeerThatComesUpOpensItsWindowAndOneThatLeavesLetsTheWatcherCloseIt) {
  // No question is scripted: the window opens without asking.
  BindBAndWaitForTheRemoteWindow();
  EXPECT_EQ(PaneBitmap(ID_INDICATOR_PEER), IDB_LINK_UP);
  EXPECT_EQ(app->RemoteWindowOpen, 1);

  app->EnterBusy(kLocalSide);  // a view handler runs: the window stays
  ReleaseB();
  ASSERT_TRUE(PumpUntil([&] { return PaneBitmap(ID_INDICATOR_PEER) == IDB_LINK_DOWN; }));
  // Nothing was pending in ChangeCode, so the peer's leaving sets the cancel flag.
  EXPECT_EQ(app->CancelFlag, 1);
  // This wait is meant to run its full 200 ms. Its result is ignored, and the next line checks
  // that the window is still open.
  suite::PumpUntil([&] { return app->RemoteWindowOpen == 0; }, std::chrono::milliseconds(200));
  EXPECT_EQ(app->RemoteWindowOpen, 1);

  // Once the side is no longer busy, the watcher may close the window without any further event.
  app->LeaveBusy(kLocalSide);
  EXPECT_TRUE(PumpUntil([&] { return app->RemoteWindowOpen == 0; }));
  EXPECT_EQ(RemoteDocument(), nullptr);
}

TEST_F(CablePeerTest, APeerBackWhileItsOldWindowClosesWaitsASecondThenOpensANewWindow) {
  BindBAndWaitForTheRemoteWindow();
  CQuillDoc* old = RemoteDocument();
  // The stamp identifies the old document. Its address would not do, since a new document could be
  // given the same memory.
  const LONG oldStamp = old->Stamp;
  DWORD closedAt = 0;
  // The destruction of the tree view marks the moment the old window is gone. closedAt stays 0
  // until then, which the later ASSERT_NE relies on.
  QObject::connect(old->DriveView, &QObject::destroyed, [&] { closedAt = GetTickCount(); });

  app->EnterBusy(kRemoteSide);  // the old window cannot close yet
  ReleaseB();
  ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 0; }));
  BindB();  // event 3 arrives while the old window is still there; it is let go a moment later
  // The release is put on a timer because the event loop must run for the peer event to be handled
  // first, with the old window still in place.
  QTimer::singleShot(50, [&] { app->LeaveBusy(kRemoteSide); });

  ASSERT_TRUE(PumpUntil([&] { return RemoteDocument() && RemoteDocument()->Stamp != oldStamp; }));
  const DWORD openedAt = GetTickCount();
  ASSERT_NE(closedAt, 0u);
  // Both ticks are widened to signed 64 bits before subtracting. A window opened too early then
  // gives a negative number, where unsigned arithmetic would wrap to a huge one and pass.
  EXPECT_GE(std::int64_t{openedAt} - std::int64_t{closedAt}, 1000);
  EXPECT_EQ(app->PeerPresent, 1);
  EXPECT_EQ(app->RemoteWindowOpen, 1);
  int remoteWindows = 0;
  // Each match adds 1, so the sum proves that the old window did not stay beside the new one.
  for (auto* window : Frame().ChildFrames()) remoteWindows += window->windowTitle() == "Remote Machine";
  EXPECT_EQ(remoteWindows, 1);
}

TEST_F(CablePeerTest, ARepeatedPeerEventWithItsWindowOpenOnlyRedrawsThePane) {
  BindBAndWaitForTheRemoteWindow();
  const LONG stamp = RemoteDocument()->Stamp;

  // Were it to wait for the window to go, this would end the wait (and open a new window).
  formkit::CMDIChildWnd* window = RemoteDocument()->Views().front()->GetParentFrame();
  // The window is also the timer's context object, so the timer is dropped if the window is
  // destroyed earlier.
  QTimer::singleShot(1000, window, [window] { window->close(); });

  Frame().OnLinkEvent(USBCMD_EVENT_PEER_EXIST, 0);

  // An unchanged stamp means the same document is still open and was not closed and replaced.
  EXPECT_EQ(RemoteDocument()->Stamp, stamp);
  EXPECT_EQ(PaneBitmap(ID_INDICATOR_PEER), IDB_LINK_UP);
}

TEST_F(CablePeerTest, ThePeersSessionLocksThisProgramUntilItEndsOrTheLinkGoes) {
  BindBAndWaitForTheRemoteWindow();
  struct Case {
    const char* ending;
    BYTE changeCode;
    bool cancels;
  };
  // An ended session does not cancel. A lost peer or cable does, unless change code 0x21 is
  // pending, in which case the lock still goes but the cancel flag stays 0.
  for (const Case& c : {Case{"end session", 0, false}, Case{"peer quits", 0, true}, Case{"peer quits", 0x21, false},
                        Case{"cable unplugged", 0, true}, Case{"cable unplugged", 0x21, false}}) {
    SCOPED_TRACE(::testing::Message() << c.ending << " with change code " << int(c.changeCode));
    // A round that ended with the peer or the cable gone needs a new bind. After a plain end of
    // session the peer is still there.
    if (app->PeerPresent == 0) BindBAndWaitForTheRemoteWindow();
    app->CancelFlag = 0;
    ASSERT_TRUE(OnB([] { return USBCMD_BeginSession(); }));
    ASSERT_TRUE(PumpUntil([&] { return app->Locked == 1; }));
    EXPECT_TRUE(app->Locking && app->Locking->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), app->Locking.data());

    // Set before the ending is triggered, so it is in place when the event is handled.
    app->ChangeCode = c.changeCode;
    const std::string ending = c.ending;
    if (ending == "end session") {
      ASSERT_TRUE(OnB([] { return USBCMD_EndSession(); }));
    } else if (ending == "peer quits") {
      ReleaseB();
    } else {
      transfer::UnplugCable(pcs.a(), 1);
    }
    ASSERT_TRUE(PumpUntil([&] { return app->Locked == 0; }));
    EXPECT_FALSE(app->Locking);
    EXPECT_EQ(app->PeerSessionActive, 0);
    EXPECT_EQ(app->CancelFlag, c.cancels ? 1 : 0);
    app->ChangeCode = 0;
    // B is released while the cable is out, so the next round can bind it afresh, and the attach
    // event is waited for before going on.
    if (ending == "cable unplugged") {
      ReleaseB();
      transfer::PlugCable(pcs.a(), 1);
      ASSERT_TRUE(PumpUntil([&] { return app->DeviceAttached == 1; }));
    }
    // The old remote window must be gone before the next round, whose wait would otherwise accept
    // it as the new one.
    if (app->PeerPresent == 0) PumpUntil([&] { return !RemoteDocument(); });
  }
}

TEST_F(CablePeerTest, NoEventIsHandledAfterTheLinkIsReleased) {
  BindBAndWaitForTheRemoteWindow();
  // Written by the test and read by the sender thread, hence atomic.
  std::atomic<bool> stop{false};
  // Events keep coming from a foreign thread while the program closes.
  std::thread sender([&] {
    // The current machine is set for this thread as well, so the events come from PC A.
    win32::MachineScope onA(pcs.a());
    while (!stop) {
      LinkEventCallback(USBCMD_EVENT_RESET_RECEIVE, nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // More than three handled events show that the stream is running before the frame is closed.
  PumpUntil([&] { return RecordCount("event 5") > 3; });

  const int attachedEvents = RecordCount("event 1");
  Frame().close();
  // The count is taken right after closing. The first pump runs while events are still being sent,
  // the second after the sender has stopped, to bring out anything left in the queue. Neither may
  // raise it.
  const int handled = RecordCount("event 5");
  PumpBriefly();
  stop = true;
  // The thread must have ended before the program object is torn down below.
  sender.join();
  PumpBriefly();
  EXPECT_EQ(RecordCount("event 5"), handled);

  app->ExitInstance();
  app.reset();  // the frame is gone too: a late event finds nothing to post to
  LinkEventCallback(USBCMD_EVENT_DEVICE_ATTACH, nullptr);
  PumpBriefly();
  // The count from before the close still holds, so the late attach event was not handled.
  EXPECT_EQ(RecordCount("event 1"), attachedEvents);
}

}  // namespace
}  // namespace orvex
