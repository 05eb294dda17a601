// The eight operations between two machines: chunked bulk writes and reads, the answers that need no
// transfer, allocation failures, D3, the timed-out write and the LED request, and UsbCancelIo.
#include "cable_driver_fixture.h"
#include "usb_operations.h"

namespace nvkusb::testing {
namespace {

using kernel::CableChip;
using kernel::usb::UrbKind;

// The default seed gives 3, 16, 29 and so on. As 13 is odd, all 256 byte values occur before the
// pattern repeats, which exposes lost or swapped bytes.
std::vector<UCHAR> Bytes(std::size_t count, UCHAR seed = 3) {
  std::vector<UCHAR> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<UCHAR>(seed + i * 13);
  return bytes;
}

// Plays the miniport on machine A, whose end of the cable is chip->end(0); machine B and
// chip->end(1) are the peer. The helpers enter A's MachineScope themselves, so tests can call them
// from outside one.
class OperationsTest : public JoinedCableTest {
 protected:
  // A write on A as the miniport makes it: the status and the length reported.
  std::pair<NTSTATUS, ULONG> write(const std::vector<UCHAR>& bytes, BulkWaitRecord& wait) {
    win32::MachineScope scope(pcA.machine());
    ULONG length = static_cast<ULONG>(bytes.size());
    const NTSTATUS status = UsbBulkWrite(cableA, const_cast<UCHAR*>(bytes.data()), &length, &wait);
    return {status, length};
  }
  // The miniport's handling of a write that outlived its wait: wait for it, free its URB.
  NTSTATUS Outlived(BulkWaitRecord& wait) {
    win32::MachineScope scope(pcA.machine());
    // Waits without limit, so the test must first let the peer read again or cancel the write.
    KeWaitForSingleObject(&wait.Event, Executive, KernelMode, FALSE, nullptr);
    // The pointer can go straight to ExFreePool because Urb is the first member of UrbBlock. This
    // must follow the wait, as the completion routine uses the record in that block.
    ExFreePool(wait.PendingUrb);
    wait.PendingUrb = nullptr;
    return wait.IoStatus.Status;
  }
  NTSTATUS classRequest(UCHAR request, USHORT value) {
    win32::MachineScope scope(pcA.machine());
    UsbSetupPacket setup{0x21, request, value, 0, 0};
    ULONG unused = 0;
    return UsbClassRequest(cableA, &setup, &unused);
  }
  // Lists what reached the chip since the last clearLogs, so a request the driver refused shows by
  // its absence.
  std::vector<UCHAR> sentRequests() {
    std::vector<UCHAR> requests;
    for (const auto& setup : chip->end(0).classRequests()) requests.push_back(setup.bRequest);
    return requests;
  }
};

TEST_F(OperationsTest, BulkWriteSendsChunksOfTheTransferSizeAndReadEndsWithTheDevicesTransfer) {
  struct Case {
    ULONG written;
    ULONG room;
    std::vector<std::size_t> transfers;  // as the tap sees them
  };
  // Each room exceeds the data, so the read has to end with the transfer and not with a full
  // buffer: 3 bytes stay free in the first case, 30000 in the second. Only 70000 exceeds one
  // transfer, leaving 70000 - 65536 = 4464 for the next.
  const std::vector<Case> cases{
      {24293, 24296, {24293}},
      {70000, 100000, {65536, 4464}},
      {1518, 24296, {1518}},
  };
  chip->end(0).setTap(true);
  for (const auto& c : cases) {
    // The tap's whole list is compared below, so the previous case's transfers must be gone.
    chip->end(0).clearLogs();
    std::vector<UCHAR> received(c.room);
    ULONG got = c.room;
    // UsbBulkRead blocks until data arrives, so it needs a thread of its own beside the write.
    OnMachine reader(pcB.machine(), [&] { return UsbBulkRead(cableB, received.data(), &got); });
    const auto sent = Bytes(c.written, static_cast<UCHAR>(c.written));
    BulkWaitRecord wait{};
    EXPECT_EQ(write(sent, wait), (std::pair<NTSTATUS, ULONG>{STATUS_SUCCESS, c.written}));
    EXPECT_EQ(wait.PendingUrb, nullptr);
    // Joined before got and received are examined, because the reader's thread writes both.
    EXPECT_EQ(reader.join(), STATUS_SUCCESS);
    EXPECT_EQ(got, c.written) << c.written;
    received.resize(got);
    EXPECT_EQ(received, sent);
    std::vector<std::size_t> transfers;
    for (const auto& transfer : chip->end(0).tapped()) transfers.push_back(transfer.size());
    EXPECT_EQ(transfers, c.transfers) << c.written;
  }
}

TEST_F(OperationsTest, RevisionAndPowerStateNeedNoTransfer) {
  win32::MachineScope scope(pcA.machine());
  EXPECT_EQ(UsbGetDeviceRevision(cableA), CableChip::kDefaultRevision);
  // 7 is neither selector, so it comes back unchanged.
  const std::vector<std::pair<ULONG, ULONG>> answers{{0, PowerSystemWorking}, {1, PowerDeviceD0}, {7, 7}};
  for (auto [which, answer] : answers) EXPECT_EQ(UsbGetPowerState(cableA, which), answer) << which;
}

TEST_F(OperationsTest, FailedAllocationsAreReportedByWhatFailed) {
  struct Case {
    ULONG tag;
    NTSTATUS status;
  };
  // The first tag makes AllocateUrb fail. With the second the URB is allocated and the IRP is what
  // fails, inside SubmitUrb or SubmitUrbTimed, hence the other status.
  const std::vector<Case> cases{{PoolTag("Wdm "), STATUS_NO_MEMORY}, {PoolTag("Irp "), STATUS_INSUFFICIENT_RESOURCES}};
  win32::MachineScope scope(pcA.machine());
  for (const auto& c : cases) {
    UCHAR buffer[8] = {};
    // The write's wait record can be local to its lambda: both failures come before an IRP is
    // sent, so nothing refers to it afterwards.
    const std::vector<std::pair<const char*, std::function<NTSTATUS()>>> operations{
        {"write", [&] { ULONG n = 8; BulkWaitRecord wait{}; return UsbBulkWrite(cableA, buffer, &n, &wait); }},
        {"read", [&] { ULONG n = 8; return UsbBulkRead(cableA, buffer, &n); }},
        {"class", [&] { UsbSetupPacket setup{0x21, 0xF9, 0xFF, 0, 0}; return UsbClassRequest(cableA, &setup, nullptr); }},
        {"interrupt", [&] { ULONG n = 8; return UsbInterruptRead(cableA, buffer, &n); }},
    };
    for (const auto& [name, operation] : operations) {
      // Set anew for each operation, so that each of the four meets a failure of its own.
      kernel::FailPoolAllocations(c.tag, 0, 1);
      EXPECT_EQ(operation(), c.status) << name << " " << kernel::TagText(c.tag);
      kernel::FailPoolAllocations(c.tag, 0, 0);
    }
  }
}

TEST_F(OperationsTest, InD3EveryTransferFailsAtOnce) {
  win32::MachineScope scope(pcA.machine());
  kernel::pnp::SuspendMachine();
  EXPECT_EQ(UsbGetPowerState(cableA, 1), PowerDeviceD3);
  EXPECT_EQ(UsbGetPowerState(cableA, 0), PowerSystemSleeping3);
  UCHAR buffer[8] = {};
  ULONG length = 8;
  BulkWaitRecord wait{};
  EXPECT_EQ(UsbBulkWrite(cableA, buffer, &length, &wait), STATUS_DEVICE_DATA_ERROR);
  // The failed write has set length to 0.
  length = 8;
  EXPECT_EQ(UsbBulkRead(cableA, buffer, &length), STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(classRequest(0xF9, 0xFF), STATUS_DEVICE_DATA_ERROR);
  // length is 0 again after the failed read, which doesn't matter here: SubmitUrb checks for D3
  // before it sends anything.
  EXPECT_EQ(UsbInterruptRead(cableA, buffer, &length), STATUS_DEVICE_DATA_ERROR);
  kernel::pnp::ResumeMachine();
  EXPECT_EQ(classRequest(0xF9, 0xFF), STATUS_SUCCESS);
}

TEST_F(OperationsTest, TimedOutWriteStaysOutstandingAndHoldsTheLedBack) {
  // With B not reading, the write cannot end and runs into the 10-second limit.
  chip->end(1).pauseReading(true);
  BulkWaitRecord wait{};
  const auto block = Bytes(100);  // read by the chip until the write ends
  EXPECT_EQ(write(block, wait).first, STATUS_TIMEOUT);
  ASSERT_NE(wait.PendingUrb, nullptr);
  EXPECT_EQ(chip->end(0).outstanding(UrbKind::BulkOut), 1u);
  chip->end(0).clearLogs();
  EXPECT_EQ(classRequest(0xFA, 2), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(classRequest(0xF0, 0), STATUS_SUCCESS);
  EXPECT_EQ(classRequest(0xF9, 0xFF), STATUS_SUCCESS);
  EXPECT_EQ(sentRequests(), (std::vector<UCHAR>{0xF0, 0xF9})) << "the LED request never left";

  chip->end(1).pauseReading(false);
  // Only polls the event, which shows that the write ended without anyone waiting for it.
  EXPECT_NE(KeReadStateEvent(&wait.Event), 0) << "the write ended when the peer took its packets";
  EXPECT_EQ(Outlived(wait), STATUS_SUCCESS);
  // The late completion fills the wait record but does not touch WritesOk; only a UsbBulkWrite
  // call that itself returns STATUS_SUCCESS sets it again.
  EXPECT_EQ(classRequest(0xFA, 2), STATUS_UNSUCCESSFUL) << "still refused until a write succeeds";
  EXPECT_EQ(write(Bytes(3), wait), (std::pair<NTSTATUS, ULONG>{STATUS_SUCCESS, 3}));
  EXPECT_EQ(classRequest(0xFA, 2), STATUS_SUCCESS);
  EXPECT_EQ(sentRequests().back(), 0xFA);
}

// Requests of every kind outstanding on A: a bulk read, a held link-up, an interrupt read and a
// write that outlived its wait.
class CancelIoTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    // Keeps the 0xF0 request from startAll outstanding, as the paused peer does for the write.
    chip->end(0).setLinkUp(kernel::CableEnd::LinkUpAnswer::Hold);
    chip->end(1).pauseReading(true);
    win32::MachineScope scope(pcA.machine());
    ULONG length = 8;
    // Takes the interrupt data already waiting from the peer's attach. Otherwise the interrupt
    // read in startAll would complete at once and leave nothing to cancel.
    ASSERT_EQ(UsbInterruptRead(cableA, interruptBytes, &length), STATUS_SUCCESS) << "the peer's attach";
  }

  // The write can run on the test's own thread because it returns after its timeout and stays
  // outstanding. The other three block until they end, so each gets a thread.
  void startAll() {
    ASSERT_EQ(write(block, wait).first, STATUS_TIMEOUT);
    read = std::make_unique<OnMachine>(pcA.machine(), [this] {
      ULONG length = sizeof readBytes;
      return UsbBulkRead(cableA, readBytes, &length);
    });
    control = std::make_unique<OnMachine>(pcA.machine(), [this] {
      UsbSetupPacket setup{0x21, 0xF0, 0, 0, 0};
      return UsbClassRequest(cableA, &setup, nullptr);
    });
    interrupt = std::make_unique<OnMachine>(pcA.machine(), [this] {
      ULONG length = 8;
      return UsbInterruptRead(cableA, interruptBytes, &length);
    });
    // The threads reach the driver in their own time; a cancel issued before all four requests are
    // out would miss some.
    ASSERT_TRUE(WaitUntil([this] {
      for (UrbKind kind : {UrbKind::BulkIn, UrbKind::Control, UrbKind::Interrupt, UrbKind::BulkOut})
        if (chip->end(0).outstanding(kind) != 1) return false;
      return true;
    }));
  }

  LONG cancel(ULONG kind) {
    win32::MachineScope scope(pcA.machine());
    return UsbCancelIo(cableA, kind);
  }

  // Ends whatever is still outstanding.
  void finishAll() {
    // Must precede the joins, since none of the three threads' waits has a time limit.
    cancel(0);
    for (auto* thread : {read.get(), control.get(), interrupt.get()}) thread->join();
    Outlived(wait);
  }

  // Members and not locals of startAll: the outstanding requests go on using the record and the
  // buffers after it returns.
  BulkWaitRecord wait{};
  const std::vector<UCHAR> block = Bytes(10);
  UCHAR readBytes[64];
  UCHAR interruptBytes[8];
  // Declared last, so they are destroyed before the buffers their requests fill.
  std::unique_ptr<OnMachine> read, control, interrupt;
};

TEST_F(CancelIoTest, EachKindCancelsItsOwnRequestsAndKindZeroAll) {
  struct Case {
    ULONG kind;
    std::vector<UrbKind> cancelled;
  };
  const std::vector<Case> cases{
      {0, {UrbKind::BulkIn, UrbKind::Control, UrbKind::Interrupt, UrbKind::BulkOut}},
      {1, {UrbKind::Control}},
      {2, {UrbKind::Interrupt}},
      {3, {UrbKind::BulkOut}},
      {4, {UrbKind::BulkIn}},
  };
  for (const auto& c : cases) {
    startAll();
    // For kind 0 this is the bulk write's result, as its slot is cancelled last.
    EXPECT_EQ(cancel(c.kind), 1) << c.kind;
    // Kept as functions because each one blocks until its request ends; calling one for a request
    // that was not cancelled would hang the test.
    const std::vector<std::pair<UrbKind, std::function<NTSTATUS()>>> statuses{
        {UrbKind::BulkIn, [&] { return read->join(); }},
        {UrbKind::Control, [&] { return control->join(); }},
        {UrbKind::Interrupt, [&] { return interrupt->join(); }},
        {UrbKind::BulkOut, [&] {
           // Waits without freeing the URB, which is left to Outlived in finishAll.
           KeWaitForSingleObject(&wait.Event, Executive, KernelMode, FALSE, nullptr);
           return wait.IoStatus.Status;
         }}};
    for (const auto& [kind, status] : statuses) {
      const bool expected = std::count(c.cancelled.begin(), c.cancelled.end(), kind) == 1;
      if (expected) {
        EXPECT_EQ(status(), STATUS_CANCELLED) << c.kind << " " << int(kind);
      } else {
        EXPECT_EQ(chip->end(0).outstanding(kind), 1u) << c.kind << " " << int(kind);
      }
    }
    finishAll();
    // CancelSlot gives -1 for an empty slot, and UsbCancelIo turns that into 0.
    EXPECT_EQ(cancel(c.kind), 0) << "nothing left to cancel";
  }
}

TEST_F(CancelIoTest, DuringShutdownNothingIsCancelled) {
  startAll();
  {
    win32::MachineScope scope(pcA.machine());
    kernel::pnp::ShutdownMachine();
  }
  // -1 comes from the shutdown check ahead of any slot, which sets it apart from the 0 for nothing
  // to cancel.
  EXPECT_EQ(cancel(0), -1);
  for (UrbKind kind : {UrbKind::BulkIn, UrbKind::Control, UrbKind::Interrupt, UrbKind::BulkOut})
    EXPECT_EQ(chip->end(0).outstanding(kind), 1u);
  {
    win32::MachineScope scope(pcA.machine());
    // Needed before finishAll: while the shutdown state lasts, its cancel would do nothing and the
    // joins would never return.
    kernel::pnp::ResumeMachine();
  }
  finishAll();
}

}  // namespace
}  // namespace nvkusb::testing
