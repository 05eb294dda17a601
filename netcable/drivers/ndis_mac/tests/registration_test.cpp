// Register and Deregister on a running adapter, and the unit list's walks and whole-adapter helpers.
#include <atomic>

#include "miniport_fixture.h"
#include "win32/threads.h"
#include "usb_operations.h"

namespace netbulk::testing {
namespace {

// File-scope storage, because the operation slots hold plain function pointers that cannot carry
// the fixture. SetUp empties all three, so nothing recorded by one test reaches the next.
std::vector<CableDevice> g_cancelled;
std::vector<LONG> g_cancelAnswers;
std::vector<CableDevice> g_queued;

// Answers come from the script front first, one per call. Once the script is empty the answer is
// 1, so a test that does not care about answers need not fill it.
LONG NTAPI RecordCancel(CableDevice cable, ULONG kind) {
  EXPECT_EQ(kind, 0u);
  g_cancelled.push_back(cable);
  if (g_cancelAnswers.empty()) return 1;
  const LONG answer = g_cancelAnswers.front();
  g_cancelAnswers.erase(g_cancelAnswers.begin());
  return answer;
}

void NTAPI RecordQueue(CableDevice cable) { g_queued.push_back(cable); }

class RegistrationTest : public MiniportTest {
 protected:
  void SetUp() override {
    MiniportTest::SetUp();
    ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
    // Fills the table with the USB side's own functions. The first test relies on this when it
    // compares the context's copy with nvkusb::UsbBulkWrite.
    nvkusb::FillUsbOperations(&table_);
    g_cancelled.clear();
    g_cancelAnswers.clear();
    g_queued.clear();
  }
  // Operations that record instead of reaching the USB driver.
  void recordOperations() {
    // This changes the context's copy, not table_. NetbulkRegister copies its table into that same
    // place, so a registration made after this call can overwrite the recorders.
    context()->UsbOperations.Operations.UsbCancelIo = RecordCancel;
    context()->UsbOperations.Operations.UsbQueueCable = RecordQueue;
  }

  UsbOperationTable table_{};
};

TEST_F(RegistrationTest, RegisterKeepsEachCableOnceAndCopiesTheOperations) {
  TestCable a;
  TestCable b;
  NetbulkRegister(a.get(), &table_);
  NetbulkRegister(b.get(), &table_);
  NetbulkRegister(a.get(), &table_);  // already pending: not stored twice
  EXPECT_EQ(pendingCables(), (std::vector<CableDevice>{a.get(), b.get()}));
  EXPECT_EQ(context()->UsbOperations.Operations.UsbBulkWrite, nvkusb::UsbBulkWrite);
  EXPECT_EQ(context()->UsbOperations.Register, NetbulkRegister) << "slots 8 and 9 are the miniport's own";

  // Neither cable has a unit here, so this only takes the cable off the pending list and returns
  // at once, unlike the deregistration of a cable that has a unit.
  NetbulkDeregister(a.get());
  EXPECT_EQ(pendingCables(), std::vector<CableDevice>{b.get()});
  NetbulkDeregister(b.get());
}

// The pending list holds 64 cables. One more is dropped without an error to the caller, so the
// list itself has to be read to see it.
TEST_F(RegistrationTest, SixtyFifthCableIsNotStored) {
  std::vector<std::unique_ptr<TestCable>> cables;
  for (int i = 0; i < 65; ++i) {
    cables.push_back(std::make_unique<TestCable>());
    NetbulkRegister(cables.back()->get(), &table_);
  }
  const auto pending = pendingCables();
  EXPECT_EQ(pending.size(), 64u);
  EXPECT_EQ(std::count(pending.begin(), pending.end(), cables.back()->get()), 0);
  // This includes the cable that was never stored: deregistering an unknown cable has to return
  // too.
  for (auto& cable : cables) NetbulkDeregister(cable->get());
}

TEST_F(RegistrationTest, DeregisterTerminatesTheCablesUnitAndCancelsItsIo) {
  TestCable a;
  TestCable b;
  UsbUnit* unitA = addUnit(a.get(), 1);
  UsbUnit* unitB = addUnit(b.get(), 1);
  recordOperations();
  // Deregister returns once the unit has gone, which its receive thread (played here) sees to.
  std::atomic<bool> returned{false};
  // Deregister blocks until unitA is removed, and this test does the removing, so the call needs a
  // thread of its own.
  std::thread deregister = win32::StartThread([&] {
    NetbulkDeregister(a.get());
    returned = true;
  });
  // Deregister marks the unit first and gives up its list reference afterwards. Waiting for both
  // means the checks below see the finished state, with only the unit's removal outstanding.
  ASSERT_TRUE(waitFor([&] { return UsbUnitTerminated(unitA) && GetReferenceCount(unitA) == 0; }));
  EXPECT_FALSE(unitA->Connected);
  EXPECT_FALSE(UsbUnitTerminated(unitB));
  EXPECT_EQ(g_cancelled, std::vector<CableDevice>{a.get()});
  // NdisMSleep counts microseconds, so this is three seconds: long enough to catch a Deregister
  // that waits for a limited time instead of for the unit.
  NdisMSleep(3'000'000);
  EXPECT_FALSE(returned) << "returned while the unit still held the cable";
  // Removing unitA is what lets Deregister return, so it must come before the join, which would
  // otherwise block forever.
  RemoveUsbUnit(context(), unitA);
  deregister.join();
  RemoveUsbUnit(context(), unitB);
}

TEST_F(RegistrationTest, WalksSkipTerminatedUnitsAndHoldReferences) {
  TestCable a, b, c;
  UsbUnit* unitA = addUnit(a.get());
  UsbUnit* unitB = addUnit(b.get(), 1);
  UsbUnit* unitC = addUnit(c.get());  // head of the list: C, B, A
  // The terminated unit sits in the middle of the list, so the walk must step over it and go on,
  // not stop there.
  SetUsbUnitTerminated(unitB);
  UsbUnit* first = GetFirstUsbUnit(context());
  EXPECT_EQ(first, unitC);
  EXPECT_EQ(GetReferenceCount(unitC), 1);
  // TRUE gives up the reference on the unit being left while the next one gains its own. A full
  // walk therefore holds one reference at a time: C drops to 0 as A rises to 1.
  UsbUnit* second = GetNextUsbUnit(first, TRUE);
  EXPECT_EQ(second, unitA);
  EXPECT_EQ(GetReferenceCount(unitC), 0);
  EXPECT_EQ(GetReferenceCount(unitB), 0);
  // FALSE keeps the reference on the current unit even at the end of the list, so the caller still
  // owes the release made below.
  EXPECT_EQ(GetNextUsbUnit(second, FALSE), nullptr);
  EXPECT_EQ(GetReferenceCount(unitA), 1);
  ReleaseUsbUnit(unitA);
  EXPECT_EQ(CheckMediaConnected(context()), 0) << "the connected unit is terminated";
  for (UsbUnit* unit : {unitA, unitB, unitC}) RemoveUsbUnit(context(), unit);
}

TEST_F(RegistrationTest, CancelAllReportsTheUnitsAnswers) {
  struct Case {
    std::vector<LONG> answers;  // per live unit, head first
    LONG result;
    std::size_t asked;
  };
  // A single 0 makes the whole result 0 without ending the walk: 2, 1, 0 asks all three units and
  // gives 0. A -1 ends the walk at once and becomes the result, so 0, -1, 1 asks two units and
  // gives -1.
  const std::vector<Case> cases{
      {{1, 1, 1}, 1, 3},
      {{1, 0, 1}, 0, 3},
      {{2, 1, 0}, 0, 3},
      {{0, -1, 1}, -1, 2},  // shutting down: the rest are not asked
  };
  TestCable a, b, c;
  std::vector<UsbUnit*> units{addUnit(a.get()), addUnit(b.get()), addUnit(c.get())};
  recordOperations();
  for (const auto& test : cases) {
    g_cancelled.clear();
    g_cancelAnswers = test.answers;
    EXPECT_EQ(CancelAllIoReqeuests(context()), test.result);
    EXPECT_EQ(g_cancelled.size(), test.asked);
    // This matters most for the -1 row: leaving the walk early must still release the unit it
    // stopped at, or that unit keeps a reference nobody gives back.
    for (UsbUnit* unit : units) EXPECT_EQ(GetReferenceCount(unit), 0);
  }
  for (UsbUnit* unit : units) RemoveUsbUnit(context(), unit);
}

TEST_F(RegistrationTest, SuspendHandsLiveUnitsBackAndStopTerminatesAll) {
  TestCable a, b;
  UsbUnit* unitA = addUnit(a.get(), 1);
  UsbUnit* unitB = addUnit(b.get(), 1);
  // Terminated but still on the list, so suspending must pass over it: its cable must not be
  // queued again.
  SetUsbUnitTerminated(unitA);
  recordOperations();
  SuspendUsbDevice(context());
  EXPECT_EQ(g_queued, std::vector<CableDevice>{b.get()});
  UsbStop(context());
  EXPECT_TRUE(UsbUnitTerminated(unitB));
  EXPECT_FALSE(unitB->Connected);
  RemoveUsbUnit(context(), unitA);
  RemoveUsbUnit(context(), unitB);
}

}  // namespace
}  // namespace netbulk::testing
