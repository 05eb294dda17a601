// Removal while requests are outstanding and operations are in flight, and cancels racing completions.
#include "cable_driver_fixture.h"
#include "usb_operations.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace nvkusb::testing {
namespace {

using kernel::usb::UrbKind;

using RemovalTest = JoinedCableTest;

TEST_F(RemovalTest, SurpriseRemovalEndsWhatIsOutstandingAndWaitsForOperationsInFlight) {
  // The peer stops taking data, so the write below cannot finish and is still outstanding at the
  // unplug.
  chip->end(1).pauseReading(true);
  UCHAR interruptBytes[8];
  UCHAR readBytes[64];
  BulkWaitRecord wait{};
  UCHAR byte = 1;  // read by the chip until the write ends
  // Fetched while the device exists. It stays usable during the removal because the test holds the
  // remove lock, and must not be touched once that is released.
  CableExtension* extension = ExtensionOf(cableA);
  {
    win32::MachineScope scope(pcA.machine());
    ULONG length = 8;
    // Uses up the report already waiting for the peer's attach; otherwise the interrupt read
    // started below would return at once instead of staying pending.
    ASSERT_EQ(UsbInterruptRead(cableA, interruptBytes, &length), STATUS_SUCCESS) << "the peer's attach";
    length = 1;
    // A timeout leaves the request running: the byte and the wait record stay in use until the
    // event is set, and the URB is then the caller's to free.
    ASSERT_EQ(UsbBulkWrite(cableA, &byte, &length, &wait), STATUS_TIMEOUT);
  }
  OnMachine read(pcA.machine(), [&] {
    ULONG length = sizeof readBytes;
    return UsbBulkRead(cableA, readBytes, &length);
  });
  OnMachine interrupt(pcA.machine(), [&] {
    ULONG length = 8;
    return UsbInterruptRead(cableA, interruptBytes, &length);
  });
  // Both reads must have reached the chip before the unplug, or they could meet a device already
  // being removed and end with another status.
  ASSERT_TRUE(WaitUntil([&] {
    return chip->end(0).outstanding(UrbKind::BulkIn) == 1 && chip->end(0).outstanding(UrbKind::Interrupt) == 1;
  }));
  {
    win32::MachineScope scope(pcA.machine());
    // Stands in for an operation that has not returned yet. The release further down must pass the
    // same tag.
    ASSERT_EQ(IoAcquireRemoveLock(&extension->RemoveLock, this), STATUS_SUCCESS);  // an operation in flight
  }

  // The unplug blocks until the lock is released, so on the test's own thread it would never
  // return.
  std::thread unplug([&] { chip->end(0).unplug(); });
  // Joined while the lock is still held: this proves that the removal ends the outstanding
  // requests before it waits for operations in flight. The other order would deadlock with real
  // readers.
  EXPECT_EQ(read.join(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(interrupt.join(), STATUS_DEVICE_NOT_CONNECTED);
  {
    win32::MachineScope scope(pcA.machine());
    KeWaitForSingleObject(&wait.Event, Executive, KernelMode, FALSE, nullptr);
  }
  EXPECT_EQ(wait.IoStatus.Status, STATUS_DEVICE_NOT_CONNECTED);
  // The flag is set by the unplugging thread, hence the atomic load. Once it is set, new attempts
  // to take the lock are refused, which the read below relies on.
  ASSERT_TRUE(WaitUntil([&] { return __atomic_load_n(&extension->RemoveLock.Removed, __ATOMIC_SEQ_CST) != 0; }));
  {
    win32::MachineScope scope(pcA.machine());
    EXPECT_EQ(kernel::FindDevice("\\Device\\nvkusb0"), cableA) << "the removal waits";
    ULONG length = sizeof readBytes;
    EXPECT_EQ(UsbBulkRead(cableA, readBytes, &length), STATUS_DELETE_PENDING);
    IoReleaseRemoveLock(&extension->RemoveLock, this);
  }
  unplug.join();
  win32::MachineScope scope(pcA.machine());
  EXPECT_EQ(kernel::FindDevice("\\Device\\nvkusb0"), nullptr);
  // The write has ended, so its URB can be freed, even though the device is already gone.
  ExFreePool(wait.PendingUrb);
}

TEST_F(RemovalTest, CancelsRacingCompletionsLoseAndDoubleNothing) {
  // More than 256, so the byte values wrap: the last one, number 1499, is 219. A lost or doubled
  // byte shifts the rest; the size check covers a shift by a whole 256.
  constexpr int kBytes = 1500;
  std::atomic<bool> reading{true};
  std::atomic<LONG> cancels{0};
  OnMachine writer(pcA.machine(), [&] {
    // Hold the data back until a cancel has met the reader's first pending read, so the race is
    // exercised even when a loaded host schedules the threads unkindly.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cancels == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    BulkWaitRecord wait{};
    for (int i = 0; i < kBytes; ++i) {
      UCHAR byte = static_cast<UCHAR>(i);
      ULONG length = 1;
      NTSTATUS status = UsbBulkWrite(cableA, &byte, &length, &wait);
      if (status == STATUS_TIMEOUT) {  // as the miniport does: wait for the write to end
        // Without this wait the next pass would reuse the byte and the record while the chip still
        // works with them.
        KeWaitForSingleObject(&wait.Event, Executive, KernelMode, FALSE, nullptr);
        ExFreePool(wait.PendingUrb);
        status = wait.IoStatus.Status;
      }
      if (status != STATUS_SUCCESS) return status;
    }
    return STATUS_SUCCESS;
  });
  std::vector<UCHAR> received;
  OnMachine reader(pcB.machine(), [&] {
    NTSTATUS problem = STATUS_SUCCESS;
    while (received.size() < kBytes && problem == STATUS_SUCCESS) {
      UCHAR buffer[64];
      ULONG length = sizeof buffer;
      const NTSTATUS status = UsbBulkRead(cableB, buffer, &length);
      // A cancelled read is expected here and is simply repeated; other failures end the loop.
      if (status != STATUS_SUCCESS && status != STATUS_CANCELLED) problem = status;
      // Bytes are kept after a cancelled read as well: data that arrived before the cancel took
      // effect is counted in the length and would otherwise be lost.
      received.insert(received.end(), buffer, buffer + length);
    }
    // Set on failure too, since the canceller loops until it sees this.
    reading = false;
    return problem;
  });
  OnMachine canceller(pcB.machine(), [&] {
    while (reading) cancels += UsbCancelIo(cableB, 0);
    // Fails if no cancel hit a pending read, because the test would then have passed without any
    // race.
    return cancels > 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  });
  EXPECT_EQ(writer.join(), STATUS_SUCCESS);
  EXPECT_EQ(reader.join(), STATUS_SUCCESS);
  EXPECT_EQ(canceller.join(), STATUS_SUCCESS) << "some cancels met a pending read";
  ASSERT_EQ(received.size(), std::size_t(kBytes));
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(received[i], static_cast<UCHAR>(i)) << "at " << i;
  // An IRP freed by neither the cancel nor the completion would remain as a live block on one of
  // the machines.
  for (KernelMachine* pc : {&pcA, &pcB}) {
    win32::MachineScope scope(pc->machine());
    EXPECT_EQ(kernel::LivePoolBlocks(PoolTag("Irp ")), 0u);
  }
}

}  // namespace
}  // namespace nvkusb::testing
