// A program's callback that takes its time, or never returns, holds up only the link events after
// it: the cable carries on, and closing gives up on the callback after a bound.
#include <condition_variable>
#include <mutex>

#include "cable_fixture.h"

namespace transfer {
namespace {

using testing::EventsOf;

// A's callback records each event and, while the gate is shut, stays inside event 3.
class Gate {
 public:
  void Shut() {
    std::lock_guard lock(mutex_);
    shut_ = true;
    inside_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      shut_ = false;
    }
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !shut_; });
  }
  bool WaitUntilInside() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return inside_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool shut_ = false, inside_ = false;
};
Gate gate;

void HeldInsidePeerEvent(DWORD event, void* param) {
  testing::RecordEvent(event, param);
  if (event == TRANSFER_EVENT_PEER_EXIST) gate.Pass();
}

class SlowCallback : public Cable {
 protected:
  void SetUp() override {
    gate.Shut();
    {
      win32::MachineScope scope(pcs.a());
      USB_InitService(HeldInsidePeerEvent);
      a = USB_OpenConnect("PIPEDEV-1");
    }
    b = Open(pcs.b());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(gate.WaitUntilInside());
    ASSERT_TRUE(testing::WaitForEvent(pcs.b(), TRANSFER_EVENT_PEER_EXIST));
  }
  void TearDown() override {
    gate.Open();
    Cable::TearDown();
  }
};

TEST_F(SlowCallback, HoldsUpOnlyTheEventsAfterIt) {
  const BYTE sent[3] = {7, 8, 9};
  ASSERT_TRUE(USB_WriteConnect(b, 3, sent));
  BYTE got[TRANSFER_MAX_PACKET];
  DWORD length = 0;
  ASSERT_TRUE(USB_ReadConnect(a, &length, got, pcs.patientMs())) << "the cable carries on";
  EXPECT_EQ(std::vector<BYTE>(got, got + length), std::vector<BYTE>(sent, sent + 3));

  Close(b);
  // A's link ends the session at once (a write then fails); its event 4 waits behind event 3.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (USB_WriteConnect(a, 3, sent) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(USB_WriteConnect(a, 3, sent));
  EXPECT_EQ(EventsOf(pcs.a()), (std::vector<DWORD>{1, 3}));
  gate.Open();
  ASSERT_TRUE(testing::WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
  EXPECT_EQ(EventsOf(pcs.a()), (std::vector<DWORD>{1, 3, 4}));
}

// What a reader calls back for a packet can wait for the events raised before that packet.
TEST_F(SlowCallback, AReaderWaitsForTheEventsRaisedBeforeItsPacket) {
  const BYTE sent[1] = {7};
  ASSERT_TRUE(USB_WriteConnect(b, 1, sent));
  BYTE got[TRANSFER_MAX_PACKET];
  DWORD length = 0;
  ASSERT_TRUE(USB_ReadConnect(a, &length, got, pcs.patientMs()));
  EXPECT_FALSE(USB_AwaitEarlierEvents(a, 100)) << "event 3 is still held";
  gate.Open();
  EXPECT_TRUE(USB_AwaitEarlierEvents(a, pcs.patientMs()));
}

TEST_F(SlowCallback, ClosingAndReleasingGiveUpOnItAfterTheirBound) {
  // Without the bound these would wait for ever; the callback is let go only afterwards.
  USB_CloseConnect(a);
  USB_ReleaseService(a);
  a = nullptr;
  EXPECT_EQ(EventsOf(pcs.a()), (std::vector<DWORD>{1, 3}));
}

}  // namespace
}  // namespace transfer
