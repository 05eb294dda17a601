// The bracket around an operation with the peer, over a real cable to PC B: B's interface is told
// to lock and unlock, the progress dialog comes and goes, failed files are shown once; and the end
// of the program lets go of the cable before its window is gone.
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <algorithm>

#include "dialogs/animation_control.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/warning_dialog.h"
#include "link_events.h"
#include "orvex_fixture.h"
#include "orvex_resources.h"

namespace orvex {
namespace {

class RemoteOperationTest : public testing::OrvexTest {
 protected:
  void SetUp() override {
    Start();
    BindB();
    ASSERT_TRUE(PumpUntil([&] { return app->PeerPresent == 1; }));
    transfer::testing::ClearEvents(pcs.b());
  }

  int CountOfB(DWORD event) {
    const auto events = EventsOfB();
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

  // Answers the Warning dialog and keeps what it listed.
  void ExpectWarning(std::vector<std::string>& listed) {
    dialogs.answerModal<WarningDialog>([&listed](WarningDialog& warning) {
      for (int row = 0; row < warning.Files()->count(); ++row)
        listed.push_back(warning.Files()->item(row)->text().toStdString());
      return IDOK;
    });
  }
};

TEST_F(RemoteOperationTest, BeginTellsThePeerFirstAndPreparesTheHiddenProgressDialog) {
  app->BeginRemoteOperation();

  EXPECT_EQ(CountOfB(USBCMD_EVENT_BEGIN_SESSION), 1);  // before Begin returned
  EXPECT_EQ(app->OwnSessionActive, 1);
  ASSERT_TRUE(app->Progress);
  EXPECT_FALSE(app->Progress->isVisible());
  EXPECT_EQ(app->Progress->Animation()->Resource(), IDR_AVI_SESSION);
  EXPECT_TRUE(app->Progress->Animation()->Playing());
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const QSize size = app->Progress->size();
  EXPECT_EQ(app->Progress->pos(), QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) * 2 / 3));

  app->EndRemoteOperation();
  EXPECT_EQ(CountOfB(USBCMD_EVENT_END_SESSION), 1);
  EXPECT_FALSE(app->Progress);
  EXPECT_EQ(app->OwnSessionActive, 0);
}

TEST_F(RemoteOperationTest, EndShowsTheFailedFilesOnceInFailureOrderAndClearsThem) {
  app->BeginRemoteOperation();
  for (const char* path : {"C:\\b.txt", "C:\\a.txt"}) app->AddFailedFile(path);
  std::vector<std::string> listed;
  ExpectWarning(listed);

  app->EndRemoteOperation();

  EXPECT_EQ(listed, (std::vector<std::string>{"C:\\b.txt", "C:\\a.txt"}));
  EXPECT_EQ(app->FailedFiles.Count(), 0u);
  EXPECT_TRUE(app->FailedFiles.Paths().empty());
}

TEST_F(RemoteOperationTest, PastAHundredFailuresTheListKeepsTheFirstAndCountsThemAll) {
  app->BeginRemoteOperation();
  for (int i = 1; i <= 101; ++i) app->AddFailedFile("C:\\f" + std::to_string(i));
  EXPECT_EQ(app->FailedFiles.Count(), 101u);
  EXPECT_EQ(app->FailedFiles.Paths().size(), FailedFileList::kRoom);
  std::vector<std::string> listed;
  ExpectWarning(listed);

  app->EndRemoteOperation();

  ASSERT_EQ(listed.size(), 101u);
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(listed[i - 1], "C:\\f" + std::to_string(i));
  EXPECT_EQ(listed[100], "(1 more file could not be copied)");
  // The next operation starts with an empty list: no Warning is scripted for it.
  app->BeginRemoteOperation();
  app->EndRemoteOperation();
}

TEST_F(RemoteOperationTest, ThePeerUnlockingDuringAnOwnOperationLeavesItActive) {
  app->BeginRemoteOperation();
  app->ShowLockingDialog();
  app->HideLockingDialog();
  EXPECT_TRUE(app->SessionActive());
  app->EndRemoteOperation();
  EXPECT_FALSE(app->SessionActive());

  app->ShowLockingDialog();
  app->BeginRemoteOperation();
  app->EndRemoteOperation();
  EXPECT_TRUE(app->SessionActive());  // still locked by the peer
  app->HideLockingDialog();
  EXPECT_FALSE(app->SessionActive());
}

TEST_F(RemoteOperationTest, ClosingTheMainFrameLetsGoOfTheCableBeforeTheWindowGoes) {
  Frame().close();

  EXPECT_TRUE(transfer::testing::WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_QUIT));
  EXPECT_FALSE(USBCMD_BeginSession());  // A's Command is unbound
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_SEND);
  // A late event finds no window to post to.
  const std::size_t recorded = TestRecord::Lines().size();
  LinkEventCallback(USBCMD_EVENT_DEVICE_ATTACH, nullptr);
  PumpBriefly();
  EXPECT_EQ(TestRecord::Lines().size(), recorded);
}

}  // namespace
}  // namespace orvex
