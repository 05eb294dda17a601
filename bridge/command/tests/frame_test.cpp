/*
 * Binds Command on both machines of a cable and checks what callers see when binding, releasing,
 * losing the peer or losing a reply. Tests wait for recorded events before they act, because link
 * changes and requests are handled on other threads. Where a handler must be caught running, a
 * shared gate holds B's service thread inside its callback; the gate has to be closed before the
 * request and opened again before B can be released. Upper limits on elapsed time tell an
 * immediate failure from a wait that ran out.
 */
#include <atomic>
#include <filesystem>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "bridge_fixture.h"

namespace command {
namespace {

using namespace std::chrono_literals;
using transfer::HooksFor;

// B's callback for tests that hold B's service thread inside a handler: Begin Session's waits at
// the gate while it is closed.
suite::Gate beginSession;
// Records the event before it stops at the gate, so a test that has seen the event knows the
// handler has been entered.
void HoldingCallback(DWORD event, void* param) {
  transfer::testing::RecordEvent(event, param);
  if (event == USBCMD_EVENT_BEGIN_SESSION) beginSession.Pass();
}

// Records nothing, so if it ever replaced the first callback, the wait for the peer's event would
// fail.
void OtherCallback(DWORD, void*) {}

class Frame : public ::testing::Test {
 protected:
  transfer::testing::TwoPcs pcs;
};

TEST_F(Frame, BindingTwiceKeepsTheFirstDeviceAndCallback) {
  ASSERT_TRUE(Bind(pcs.a()));
  win32::MachineScope onA(pcs.a());
  // The first bind succeeded and still left this code, so success must be read from the return
  // value and not from the word.
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_INIT);
  EXPECT_TRUE(USBCMD_InitService("PIPEDEV-2", OtherCallback));
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_INIT) << "binding again changes nothing";
  // B is on PIPEDEV-1, so A hears it and gets an answer only if the second bind did not move A to
  // PIPEDEV-2.
  ASSERT_TRUE(Bind(pcs.b()));
  EXPECT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST)) << "the first callback hears the peer";
  EXPECT_NE(USBCMD_GetLogicalDrives(), 0u);
  EXPECT_EQ(USBCMD_GetLastError(), 0u) << "the next export clears the word";
  Release(pcs.b());
  USBCMD_ReleaseService();
}

TEST_F(Frame, UnboundRequestsFailAtOnceAndReleaseDoesNothing) {
  win32::MachineScope onA(pcs.a());
  USBCMD_ReleaseService();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(USBCMD_GetLogicalDrives(), 0u);
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_SEND);
  WIN32_FIND_DATAA found;
  EXPECT_EQ(USBCMD_FindFirstFile("C:\\*.*", &found), USBCMD_INVALID_FIND);
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_SEND);
  EXPECT_FALSE(USBCMD_SendXferMultiFileRequest());
  // A reply wait would last about 3 s at this clock scale, so staying under one second shows that
  // none was begun.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(Frame, AnUnpluggedCableDoesNotBindAndALaterBindWorks) {
  transfer::UnplugCable(pcs.a(), 1);
  EXPECT_FALSE(Bind(pcs.a()));
  {
    win32::MachineScope onA(pcs.a());
    USBCMD_ReleaseService();  // nothing to release: a failed bind left nothing behind
  }
  transfer::PlugCable(pcs.a(), 1);
  ASSERT_TRUE(Bind(pcs.a()));
  ASSERT_TRUE(Bind(pcs.b()));
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  // The whole list is compared, so an extra or repeated event fails the test as well as a missing
  // one.
  EXPECT_EQ(EventsOf(pcs.a()), (std::vector<DWORD>{1, 3})) << "the open's own events reach the callback";
  win32::MachineScope onA(pcs.a());
  EXPECT_NE(USBCMD_GetLogicalDrives(), 0u);
  USBCMD_ReleaseService();
  Release(pcs.b());
}

TEST_F(Frame, ReleaseWaitsForARunningHandlerAndNoCallbackFollowsIt) {
  ASSERT_TRUE(Bind(pcs.a()));
  ASSERT_TRUE(Bind(pcs.b(), HoldingCallback));
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  // Closed before the request starts, or the handler could run through before the release begins.
  beginSession.Close();
  auto request = RunAs(pcs.a(), [] { return USBCMD_BeginSession(); });
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_BEGIN_SESSION));
  auto release = RunAs(pcs.b(), [] {
    USBCMD_ReleaseService();
    return true;
  });
  // Release has to join the service thread, and that thread is held at the gate.
  EXPECT_EQ(release.wait_for(100ms), std::future_status::timeout) << "the handler still runs";
  beginSession.Open();
  EXPECT_TRUE(release.get());
  // Counted once release has returned; the cable changes that follow would add events if a
  // callback were still called.
  const auto seen = EventsOf(pcs.b()).size();
  transfer::UnplugCable(pcs.b(), 1);
  transfer::PlugCable(pcs.b(), 1);
  request.wait();
  EXPECT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_QUIT));
  EXPECT_EQ(EventsOf(pcs.b()).size(), seen) << "no callback after release returned";
  Release(pcs.a());
}

TEST_F(Frame, PeerQuitDuringAWaitEndsItAtOnceAndLaterRequestsFailAtOnce) {
  ASSERT_TRUE(Bind(pcs.a()));
  ASSERT_TRUE(Bind(pcs.b(), HoldingCallback));
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  beginSession.Close();
  const auto started = std::chrono::steady_clock::now();
  auto request = RunAs(pcs.a(), [] { return CallThenError(USBCMD_BeginSession); });
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_BEGIN_SESSION));
  // B's service thread is held at the gate and cannot answer, so only the loss of the peer can end
  // A's wait before its time-out.
  transfer::UnplugCable(pcs.b(), 1);
  const auto [result, error] = request.get();
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(error, USBCMD_ERR_NO_REPLY);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the 300 s wait is 3 s here";
  EXPECT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_QUIT));
  // Without this the release of B at the end would wait for the held handler and never return.
  beginSession.Open();

  win32::MachineScope onA(pcs.a());
  EXPECT_EQ(USBCMD_GetLogicalDrives(), 0u);
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_NO_REPLY) << "the peer is gone: no write, no wait";
  transfer::PlugCable(pcs.b(), 1);
  // Asks for the second event 3, since the one from the first meeting is still on record and would
  // satisfy the wait at once.
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST, 2));
  EXPECT_NE(USBCMD_GetLogicalDrives(), 0u);
  USBCMD_ReleaseService();
  Release(pcs.b());
}

TEST_F(Frame, PeerQuitEndsAWaitAlsoWithoutACallback) {
  ASSERT_TRUE(Bind(pcs.a(), nullptr));
  ASSERT_TRUE(Bind(pcs.b(), HoldingCallback));
  // A hears nothing: it knows the peer is there once a request gets through.
  const auto gotThrough = [&] { return RunAs(pcs.a(), [] { return USBCMD_GetLogicalDrives(); }).get() != 0; };
  // A request made before the peers have met can fail, so it is repeated until one returns drives.
  ASSERT_TRUE(suite::Eventually(gotThrough));
  beginSession.Close();
  auto request = RunAs(pcs.a(), [] { return CallThenError(USBCMD_BeginSession); });
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_BEGIN_SESSION));
  transfer::UnplugCable(pcs.b(), 1);
  // Checked before get(), which would wait out the full time-out and hide a late end.
  EXPECT_EQ(request.wait_for(2s), std::future_status::ready) << "no 300 s wait for a peer that is gone";
  EXPECT_EQ(request.get().second, USBCMD_ERR_NO_REPLY);
  beginSession.Open();
  Release(pcs.a());
  Release(pcs.b());
}

TEST_F(Frame, ARequestServedWhoseReplyIsLostFailsAtOnce) {
  ASSERT_TRUE(Bind(pcs.a()));
  ASSERT_TRUE(Bind(pcs.b()));
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  // Armed only after both sides have met, so that the reply lost is the one to the request below.
  HooksFor(pcs.b(), 1)->DropBeforeReply(1);
  win32::MachineScope onA(pcs.a());
  const auto started = std::chrono::steady_clock::now();
  // Creating a folder leaves a trace on B's drive, which shows that the request was carried out
  // although A is told there was no reply.
  EXPECT_FALSE(USBCMD_CreateFolder("C:\\made"));
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_NO_REPLY);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(std::filesystem::is_directory(pcs.driveB() / "made")) << "the peer did serve it";
  USBCMD_ReleaseService();
  Release(pcs.b());
}

// A reply's wake-up may come late, after its request took the reply and the next request began to
// wait: that request must go on waiting for its own. Several cables busy at once make late wake-ups
// likely, as the machines' waits share one lock.
TEST(ReplyOrder, EveryRequestOfALongRunGetsItsOwnReplyWhileOtherCablesAreBusy) {
  constexpr int kPairs = 4;
  std::vector<std::unique_ptr<transfer::testing::TwoPcs>> pairs;
  for (int i = 0; i < kPairs; ++i) {
    // Each pair is held by pointer, so its machines keep their addresses when the vector grows
    // while earlier pairs are already bound.
    auto& pcs = *pairs.emplace_back(std::make_unique<transfer::testing::TwoPcs>());
    ASSERT_TRUE(Bind(pcs.a()));
    ASSERT_TRUE(Bind(pcs.b()));
    ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
    ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
  }
  std::vector<std::future<DWORD>> runs;
  for (auto& pcs : pairs) {
    runs.push_back(RunAs(pcs->a(), [] {
      for (int i = 0; i < 2000; ++i) {
        // A run ends at its first failed request and hands back that error, read on the same
        // thread and machine. A result of 0 means all 2000 requests were answered.
        if (!USBCMD_GetLogicalDrives()) return USBCMD_GetLastError();
      }
      return DWORD(0);
    }));
  }
  for (auto& run : runs) EXPECT_EQ(run.get(), 0u) << "the last error of a request without its reply";
  for (auto& pcs : pairs) {
    Release(pcs->a());
    Release(pcs->b());
  }
}

// At this scale a 300 s reply wait is 0.3 s of host time.
class LateReply : public ::testing::Test {
 protected:
  transfer::testing::TwoPcs pcs{0.001};
};

TEST_F(LateReply, ATimedOutRequestsReplyIsDroppedAndTheNextGetsItsOwn) {
  ASSERT_TRUE(Bind(pcs.a()));
  // This end has no Command library, so nothing answers A until the test writes a reply itself.
  RawPeer b(pcs.b());
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
  win32::MachineScope onA(pcs.a());
  EXPECT_EQ(USBCMD_GetLogicalDrives(), 0u);
  // The peer is present all along, so here the code comes from the time-out and not from a lost
  // peer.
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_NO_REPLY);
  // The request A gave up is still waiting at B. Taking it out first makes the next read return
  // the second request.
  ASSERT_TRUE(b.Read());
  // Sent before the second request exists. It is a well-formed success, so were it not dropped,
  // the next call would return 0x4 instead of its own 0x8.
  ASSERT_TRUE(b.Write(Le32({USBCMD_REPLY_OK, 0x4})));  // the late reply
  auto next = RunAs(pcs.a(), [] { return USBCMD_GetLogicalDrives(); });
  ASSERT_TRUE(b.Read());
  ASSERT_TRUE(b.Write(Le32({USBCMD_REPLY_OK, 0x8})));
  EXPECT_EQ(next.get(), 0x8u);
  USBCMD_ReleaseService();
}

}  // namespace
}  // namespace command
