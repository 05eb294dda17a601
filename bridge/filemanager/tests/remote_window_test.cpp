// The remote machine window's watcher, and Connect > Remote while an old remote window closes.
#include <QTimer>

#include "orvex_fixture.h"
#include "quill_doc.h"
#include "remote_watcher.h"
#include "win32/sync.h"

namespace orvex {
namespace {

// A slower clock than the other tests: 300 ms of machine time must be told apart from host noise.
class RemoteWindowTest : public testing::OrvexTest {
 protected:
  RemoteWindowTest() : OrvexTest(0.2) {}

  void SetUp() override {
    Start();
    app->PeerPresent = 1;
    app->OnConnectRemote();
    ASSERT_EQ(app->RemoteWindowOpen, 1);
    PumpBriefly();  // the first paints are done before any timing starts
  }

  formkit::CMDIChildWnd* RemoteWindow() {
    for (CQuillDoc* document : app->DocumentSlots)
      if (document && document->Side == kRemoteSide) return document->Views().front()->GetParentFrame();
    return nullptr;
  }

  static constexpr const char* kCloseRemote = "event 2022";
};

TEST_F(RemoteWindowTest, WithThePeerGoneAndNothingBusyTheWatcherClosesTheWindowOnceWithinAPoll) {
  const DWORD start = GetTickCount();
  app->PeerPresent = 0;
  ASSERT_TRUE(PumpUntil([&] { return app->RemoteWindowOpen == 0; }));

  EXPECT_LE(GetTickCount() - start, 2 * RemoteWatcher::kPollMs + 600);
  EXPECT_EQ(RecordCount(kCloseRemote), 1);
  EXPECT_FALSE(app->RemoteWatchRunning());
  EXPECT_EQ(app->DocumentSlots[1], nullptr);
}

TEST_F(RemoteWindowTest, TheWatcherWaitsWhileAViewHandlerIsBusy) {
  app->EnterBusy(kRemoteSide);
  app->PeerPresent = 0;
  const DWORD start = GetTickCount();
  PumpUntil([&] { return GetTickCount() - start > 4 * RemoteWatcher::kPollMs; });
  EXPECT_EQ(app->RemoteWindowOpen, 1);
  EXPECT_EQ(RecordCount(kCloseRemote), 0);

  app->LeaveBusy(kRemoteSide);
  EXPECT_TRUE(PumpUntil([&] { return app->RemoteWindowOpen == 0; }));
  EXPECT_EQ(RecordCount(kCloseRemote), 1);
}

TEST_F(RemoteWindowTest, ClosingTheRemoteWindowEndsItsWatcher) {
  ASSERT_TRUE(app->RemoteWatchRunning());
  RemoteWindow()->close();

  EXPECT_FALSE(app->RemoteWatchRunning());
  app->PeerPresent = 0;
  const DWORD start = GetTickCount();
  PumpUntil([&] { return GetTickCount() - start > 3 * RemoteWatcher::kPollMs; });
  EXPECT_EQ(RecordCount(kCloseRemote), 0);
}

TEST_F(RemoteWindowTest, ConnectRemoteWaitsOnceForTheOldWindowThenOpensANewOne) {
  bool nestedReturned = false;
  formkit::CMDIChildWnd* old = RemoteWindow();
  const LONG oldStamp = app->DocumentSlots[1]->Stamp;
  // While the first waits, a second Connect > Remote arrives; then the old window's close.
  QTimer::singleShot(0, [&] {
    app->OnConnectRemote();
    nestedReturned = true;
  });
  QTimer::singleShot(0, old, [old] { old->close(); });

  app->OnConnectRemote();

  EXPECT_TRUE(nestedReturned);
  EXPECT_EQ(app->RemoteWindowOpen, 1);
  ASSERT_NE(app->DocumentSlots[1], nullptr);
  EXPECT_NE(app->DocumentSlots[1]->Stamp, oldStamp);
  int remoteWindows = 0;
  for (auto* window : Frame().ChildFrames()) remoteWindows += window->windowTitle() == "Remote Machine";
  EXPECT_EQ(remoteWindows, 1);
}

}  // namespace
}  // namespace orvex
