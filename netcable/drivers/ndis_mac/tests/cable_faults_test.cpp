// Faults on the cable and in the PC: a stalled peer, a stalled pipe, a reset while a write is held,
// link-up refused or held, registrations that must not make a unit, and threads that cannot start.
#include <algorithm>

#include "cable_pcs_fixture.h"
#include "usb_operations.h"

namespace netbulk::testing {
namespace {

std::size_t Count(const std::vector<NDIS_STATUS>& statuses, NDIS_STATUS status) {
  return std::count(statuses.begin(), statuses.end(), status);
}

std::size_t Requests(kernel::CableEnd& end, UCHAR request, std::optional<USHORT> value = std::nullopt) {
  const auto requests = end.classRequests();
  return std::count_if(requests.begin(), requests.end(), [&](const auto& setup) {
    return setup.bRequest == request && (!value || setup.wValue == *value);
  });
}

UsbUnit* FirstUnit(Pc& pc) {
  win32::MachineScope scope(pc.machine());
  HHBAdapter* adapter = HHBMiniportBlock->Adapter;
  NdisAcquireSpinLock(&adapter->UnitListLock);
  UsbUnit* unit = adapter->UnitListHead;
  NdisReleaseSpinLock(&adapter->UnitListLock);
  return unit;
}

void Sleep(Pc& pc, ULONG seconds) {
  win32::MachineScope scope(pc.machine());
  NdisMSleep(seconds * 1'000'000);
}

using CableFaultsTest = CablePcsTest;

TEST_F(CableFaultsTest, AStalledPeerDisconnectsUntilItsWriteEndsAndTheBlockArrivesWhole) {
  Pc& a = addPc("PC-A");
  Pc& b = addPc("PC-B");
  kernel::CableChip& chip = join(a, b);
  ASSERT_TRUE(WaitConnects(a));
  ASSERT_TRUE(WaitConnects(b));
  chip.end(1).pauseReading(true);
  const auto first = Frame(b.address, a.address, 1514, 1);
  EXPECT_EQ(SendAndComplete(a, first), NDIS_STATUS_FAILURE) << "the write ran out of time";
  ASSERT_TRUE(a.probe->waitStatus(NDIS_STATUS_MEDIA_DISCONNECT));
  EXPECT_EQ(Counter(a, OID_GEN_XMIT_ERROR), 1u);
  EXPECT_EQ(Requests(chip.end(0), kSetLed, 10), 1u) << "the not-linked LED request after the time-out is refused";
  // While the first block is still being read from its area, the next one is built in the other.
  EXPECT_EQ(SendAndComplete(a, Frame(b.address, a.address, 1514, 2)), NDIS_STATUS_FAILURE) << "no cable connected";

  chip.end(1).pauseReading(false);
  ASSERT_TRUE(WaitConnects(a, 2));
  ASSERT_TRUE(b.probe->waitFrames(1));
  EXPECT_EQ(b.probe->frameBytes()[0], first);
  const auto third = Frame(b.address, a.address, 60, 3);
  EXPECT_EQ(SendAndComplete(a, third), NDIS_STATUS_SUCCESS);
  ASSERT_TRUE(b.probe->waitFrames(2));
  EXPECT_EQ(b.probe->frameBytes()[1], third);
}

TEST_F(CableFaultsTest, AHaltWhileAWriteIsOutstandingIndicatesNoReconnection) {
  Pc& a = addPc("PC-A");
  Pc& b = addPc("PC-B");
  kernel::CableChip& chip = join(a, b);
  ASSERT_TRUE(WaitConnects(a));
  chip.end(1).pauseReading(true);
  EXPECT_EQ(SendAndComplete(a, Frame(b.address, a.address, 60)), NDIS_STATUS_FAILURE);
  ASSERT_TRUE(a.probe->waitStatus(NDIS_STATUS_MEDIA_DISCONNECT));
  {
    win32::MachineScope scope(a.machine());
    a.adapter->halt();
  }
  EXPECT_EQ(Count(a.probe->statuses(), NDIS_STATUS_MEDIA_CONNECT), 1u);
  EXPECT_EQ(Context(a), nullptr);
  chip.end(1).pauseReading(false);
}

TEST_F(CableFaultsTest, AStalledBulkOutTerminatesTheUnit) {
  Pc& a = addPc("PC-A");
  Pc& b = addPc("PC-B");
  kernel::CableChip& chip = join(a, b);
  ASSERT_TRUE(WaitConnects(a));
  chip.end(0).stall(kernel::CableChip::kBulkOut);
  EXPECT_EQ(SendAndComplete(a, Frame(b.address, a.address, 60)), NDIS_STATUS_FAILURE);
  ASSERT_TRUE(a.probe->waitStatus(NDIS_STATUS_MEDIA_DISCONNECT));
  ASSERT_TRUE(a.probe->waitUntil([&](const NdisProbe&) { return Units(a) == 0; })) << "the unit is freed";
  EXPECT_TRUE(a.probe->waitUntil([&](const NdisProbe&) {
    win32::MachineScope scope(a.machine());
    const auto threads = kernel::SystemThreads();
    return std::none_of(threads.begin(), threads.end(),
                        [](const auto& t) { return t.running && t.start != SendPacketThread; });
  })) << "the unit's threads have ended";
  chip.end(0).stall(kernel::CableChip::kBulkOut, false);
}

TEST_F(CableFaultsTest, AResetFailsTheHeldBatchAndTheQueue) {
  // A slower clock: the held write's ten seconds must outlast the test's steps.
  Pc& a = addPc("PC-A", 0.1);
  Pc& b = addPc("PC-B", 0.1);
  kernel::CableChip& chip = join(a, b);
  ASSERT_TRUE(WaitConnects(a));
  ASSERT_TRUE(WaitConnects(b));
  chip.end(1).pauseReading(true);  // back-pressure: the send thread's write waits
  ASSERT_EQ(a.probe->send(Frame(b.address, a.address, 60, 1)), NDIS_STATUS_PENDING);
  ASSERT_TRUE(a.probe->waitUntil([&](const NdisProbe&) { return chip.end(0).outstanding(kernel::usb::UrbKind::BulkOut) == 1; }));
  ASSERT_EQ(a.probe->send(Frame(b.address, a.address, 60, 2)), NDIS_STATUS_PENDING);
  ASSERT_EQ(a.probe->send(Frame(b.address, a.address, 60, 3)), NDIS_STATUS_PENDING);
  {
    win32::MachineScope scope(a.machine());
    EXPECT_EQ(a.adapter->reset(), NDIS_STATUS_SUCCESS);
  }
  chip.end(1).pauseReading(false);
  ASSERT_TRUE(a.probe->waitCompletions(3));
  for (const auto& completion : a.probe->completions()) EXPECT_EQ(completion.status, NDIS_STATUS_FAILURE) << completion.id;
  EXPECT_TRUE(FramesFlow(a, b));
}

TEST_F(CableFaultsTest, LinkUpRefusedOrHeld) {
  Pc& a = addPc("PC-A");
  Pc& b = addPc("PC-B");
  kernel::CableChip& refused = join(a, b, kernel::CableChip::kDefaultRevision, [](kernel::CableChip& chip) {
    chip.end(0).setLinkUp(kernel::CableEnd::LinkUpAnswer::Fail);
  });
  ASSERT_TRUE(WaitConnects(b));
  ASSERT_TRUE(a.probe->waitUntil([&](const NdisProbe&) { return Requests(refused.end(0), kLinkUp) == 1; }));
  Sleep(a, 3);
  EXPECT_EQ(Count(a.probe->statuses(), NDIS_STATUS_MEDIA_CONNECT), 0u);

  Pc& c = addPc("PC-C");
  Pc& d = addPc("PC-D");
  kernel::CableChip& held = join(c, d, kernel::CableChip::kDefaultRevision, [](kernel::CableChip& chip) {
    chip.end(0).setLinkUp(kernel::CableEnd::LinkUpAnswer::Hold);
  });
  ASSERT_TRUE(c.probe->waitUntil([&](const NdisProbe&) { return Requests(held.end(0), kLinkUp) == 1; }));
  const std::size_t ledRequests = Requests(held.end(0), kSetLed);
  {
    win32::MachineScope scope(c.machine());
    SetLED(FirstUnit(c), 2);
  }
  EXPECT_EQ(Requests(held.end(0), kSetLed), ledRequests) << "nothing is sent while link-up is outstanding";
  held.end(0).setLinkUp(kernel::CableEnd::LinkUpAnswer::Succeed);
  EXPECT_TRUE(WaitConnects(c));
}

TEST_F(CableFaultsTest, RegistrationsThatMustNotMakeAUnit) {
  // Deregistered within its first second (half a second of host time here): no unit.
  Pc& a = addPc("PC-A", 0.5);
  Pc& b = addPc("PC-B", 0.5);
  kernel::CableChip& early = join(a, b);
  early.end(0).unplug();
  Sleep(a, 2);
  EXPECT_EQ(Units(a), 0u);
  EXPECT_EQ(Requests(early.end(0), kInitializeLed), 0u);

  // Registered again while it owns a live unit: no second unit.
  Pc& c = addPc("PC-C");
  Pc& d = addPc("PC-D");
  kernel::CableChip& linked = join(c, d);
  ASSERT_TRUE(WaitConnects(c));
  {
    win32::MachineScope scope(c.machine());
    UsbOperationTable table{};
    nvkusb::FillUsbOperations(&table);
    NetbulkRegister(kernel::FindDevice("\\Device\\nvkusb0"), &table);
  }
  Sleep(c, 3);
  EXPECT_EQ(Units(c), 1u);
  EXPECT_EQ(Requests(linked.end(0), kLinkUp), 1u);
}

TEST_F(CableFaultsTest, ThreadsThatCannotStartLeaveNothingHanging) {
  // Started in this order: WaitAllocThread, SendPacketThread, CtrlCmdThread, IntrThread,
  // RcvPacketThread, LedThread.
  for (std::size_t failing = 0; failing < 6; ++failing) {
    SCOPED_TRACE(failing);
    Pc& x = addPc("PC-X" + std::to_string(failing));
    Pc& y = addPc("PC-Y" + std::to_string(failing));
    {
      win32::MachineScope scope(x.machine());
      kernel::FailThreadCreation(failing, 1);
    }
    kernel::CableChip& chip = join(x, y);
    ASSERT_TRUE(WaitConnects(y));
    // Without a waiting thread or a receive thread there is no unit (or it ends at once); otherwise
    // one, whose LED is set up unless its control thread is the one missing.
    const std::size_t units = failing == 0 || failing == 4 ? 0 : 1;
    const std::size_t ledSetUps = failing == 0 || failing == 2 ? 0 : 1;
    EXPECT_TRUE(x.probe->waitUntil([&](const NdisProbe&) {
      return Units(x) == units && (failing == 4 || Requests(chip.end(0), kInitializeLed) == ledSetUps);
    }));
    Sleep(x, 3);
    EXPECT_EQ(Units(x), units);
    win32::MachineScope scope(x.machine());
    x.adapter->halt();  // waits for the live count, which must come back to 0
    EXPECT_EQ(Context(x), nullptr);
    EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u);
  }
}

}  // namespace
}  // namespace netbulk::testing
