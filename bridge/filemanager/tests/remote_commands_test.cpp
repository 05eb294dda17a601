// The remote command wrappers over a real cable between PC A and PC B: what they return and which
// failures they report as link errors.
#include <atomic>
#include <functional>

#include "formkit/wait_cursor.h"
#include "remote_commands.h"
#include "testing/gate.h"
#include "testing/ui_test.h"
#include "transfer_testing/events.h"
#include "transfer_testing/two_pcs.h"
#include "win32/sync.h"

namespace orvex {
namespace {

// A 300 s reply wait takes 0.3 s of host time.
constexpr double kClockScale = 0.001;

// B's callback keeps B's answer to Begin Session waiting while the gate is closed.
suite::Gate beginSession;
// Records the event before waiting, so a test can see that the request arrived even while the
// answer is held back. Other events pass straight through.
void StallingCallback(DWORD event, void* param) {
  transfer::testing::RecordEvent(event, param);
  if (event == USBCMD_EVENT_BEGIN_SESSION) beginSession.Pass();
}

class RemoteCommandsTest : public ::testing::Test {
 protected:
  RemoteCommandsTest() { suite::TestApplication(); }
  // The gate is opened first, so that no callback of B is still held in it when B's service is
  // released.
  ~RemoteCommandsTest() override {
    beginSession.Open();
    for (win32::Machine* machine : {&pcs.a(), &pcs.b()}) {
      win32::MachineScope scope(*machine);
      USBCMD_ReleaseService();
    }
  }

  // The service belongs to the machine in scope, so each PC binds within its own. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void Bind(win32::Machine& machine, USBCMD_CALLBACK callback) {
    win32::MachineScope scope(machine);
    ASSERT_TRUE(USBCMD_InitService("PIPEDEV-1", callback));
  }

  transfer::testing::TwoPcs pcs{kClockScale};
};

TEST_F(RemoteCommandsTest, WrappersTellLinkErrorsFromThePeersFileErrors) {
  struct Case {
    const char* what;
    bool peer;
    bool stall;
    std::function<DWORD(DWORD& linkError)> call;
    DWORD result;
    DWORD linkError;
  };
  WIN32_FIND_DATAA found{};
  const Case cases[] = {
      {"success", true, false, [](DWORD& e) { return DWORD(RemoteCreateFolder("C:\\made", e)); }, 1, 0},
      {"peer's error 2", true, false,
       [&](DWORD& e) { return RemoteFindFirstFile("C:\\nothing*.txt", &found, e); }, USBCMD_INVALID_FIND, 0},
      {"no peer", false, false, [](DWORD& e) { return RemoteGetLogicalDrives(e); }, 0, USBCMD_ERR_SEND},
      {"peer stalled", true, true, [](DWORD& e) { return DWORD(RemoteBeginSession(e)); }, 0, USBCMD_ERR_NO_REPLY},
  };
  for (const Case& c : cases) {
    // Each row gets its own pair of PCs, so a link left stalled or without a peer cannot affect
    // the next row.
    transfer::testing::TwoPcs fresh(kClockScale);
    Bind(fresh.a(), transfer::testing::RecordEvent);
    if (c.peer) {
      Bind(fresh.b(), StallingCallback);
      // Without this wait the call could run before A has seen B, and fail as if there were no
      // peer.
      ASSERT_TRUE(transfer::testing::WaitForEvent(fresh.a(), USBCMD_EVENT_PEER_EXIST)) << c.what;
    }
    beginSession.Set(!c.stall);
    {
      win32::MachineScope onA(fresh.a());
      // A value no row expects, which shows that the wrapper sets the link error to 0 even when
      // the link worked.
      DWORD linkError = 0xDEAD;
      EXPECT_EQ(c.call(linkError), c.result) << c.what;
      EXPECT_EQ(linkError, c.linkError) << c.what;
      // Building a std::string compares the text; comparing the two pointers would not.
      if (c.what == std::string("peer's error 2")) {
        // The peer's file error is found here while linkError stays 0, which is how a caller tells
        // a missing file from a broken link.
        EXPECT_EQ(USBCMD_GetLastError(), ERROR_FILE_NOT_FOUND);
      }
    }
    // Releases the callback that the stalled row left waiting, before its service is closed.
    beginSession.Open();
    for (win32::Machine* machine : {&fresh.a(), &fresh.b()}) {
      win32::MachineScope scope(*machine);
      USBCMD_ReleaseService();
    }
  }
}

TEST_F(RemoteCommandsTest, EndSessionWithoutAPeerTriesThreeTimesOnTheMachineClockUnderTheWaitCursor) {
  Bind(pcs.a(), transfer::testing::RecordEvent);
  win32::MachineScope onA(pcs.a());
  pcs.hooksA()->ClearLog();
  const int cursorsBefore = formkit::WaitCursorsShown();
  const DWORD start = GetTickCount();
  DWORD linkError = 0;

  EXPECT_FALSE(RemoteEndSession(linkError));

  EXPECT_EQ(linkError, USBCMD_ERR_SEND);
  // Measured on A's machine clock, so these 200 ms take about 0.2 ms of host time at this scale.
  // The unsigned difference stays right if the tick count wraps.
  EXPECT_GE(GetTickCount() - start, 200u);
  int refused = 0;
  // Adds one for each refused packet that opens with the End Session request, so other refused
  // traffic does not count as a try.
  for (const auto& entry : pcs.hooksA()->Log())
    refused += entry.kind == transfer::LogEntry::Kind::PacketRefused && entry.firstWord == USBCMD_REQ_END_SESSION;
  EXPECT_EQ(refused, 3);
  // One cursor covers all three tries, and a depth of 0 afterwards shows that it was taken down
  // again.
  EXPECT_EQ(formkit::WaitCursorsShown(), cursorsBefore + 1);
  EXPECT_EQ(formkit::WaitCursorDepth(), 0);
}

}  // namespace
}  // namespace orvex
