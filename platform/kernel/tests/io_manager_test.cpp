// The I/O manager: names and links, deferred deletion, IRP completion and cancellation, remove locks.
#include <atomic>
#include <thread>

#include "kernel/kernel.h"
#include "kernel_testing.h"

namespace {

using kernel::testing::KernelTest;

// Differs from the zero that `codeSeenBelow` starts with, so finding it there proves the lower
// driver read a stack location carrying the caller's parameters.
constexpr ULONG kProbeCode = 0x00222003;

// The counted string points at the caller's characters and copies nothing, so pass literals or
// other storage that outlives its use.
UNICODE_STRING Text(const char16_t* text) {
  UNICODE_STRING counted;
  RtlInitUnicodeString(&counted, text);
  return counted;
}

// A two-device stack of test drivers: `upper` on `lower`. What the lower driver does with an IRP and
// what the upper one's completion routine answers is set per test.
struct Probe {
  NTSTATUS lowerStatus = STATUS_SUCCESS;
  bool lowerPends = false;
  bool upperSkips = false;
  NTSTATUS upperAnswer = STATUS_CONTINUE_COMPLETION;
  // The IRP that `LowerDispatch` left pending. Whoever completes it by hand must first take the
  // cancel routine off, or a cancellation could complete it as well.
  PIRP held = nullptr;
  ULONG codeSeenBelow = 0;
  int upperRoutineCalls = 0;
  PDEVICE_OBJECT upperRoutineDevice = nullptr;
  BOOLEAN pendingSeenAbove = FALSE;
  // Atomic because the cancellation test runs the cancel routine on a thread of its own.
  std::atomic<int> cancelRoutineCalls{0};
  PDEVICE_OBJECT lowerDevice = nullptr;
};
// Dispatch, cancel and completion routines are plain functions, so they reach the running test's
// settings and records through this pointer. `SetUp` aims it at the fixture's `state` and
// `TearDown` clears it; no IRP may still be in a driver's hands by then.
Probe* probe = nullptr;

// Runs from `IoCancelIrp`, which enters it with the cancel spin lock held. From here on the
// routine owns the IRP and has to complete it.
void CancelHeld(PDEVICE_OBJECT, PIRP irp) {
  ++probe->cancelRoutineCalls;
  probe->held = nullptr;
  // The lock goes before the completion, because completing can run other drivers' routines, which
  // must not be entered under it. The IRQL to return to is stored in the IRP, so it is also read
  // while the IRP surely still exists.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  irp->IoStatus.Status = STATUS_CANCELLED;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Either finishes the IRP inside the call with `lowerStatus`, or parks it in `held` for the test
// or `CancelHeld` to complete later.
NTSTATUS LowerDispatch(PDEVICE_OBJECT, PIRP irp) {
  probe->codeSeenBelow = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  if (probe->lowerPends) {
    // The pending mark and the `STATUS_PENDING` return belong together; one without the other
    // misleads the I/O manager about who finishes the request.
    IoMarkIrpPending(irp);
    probe->held = irp;
    // Set last: once the routine is in place a cancellation may complete the IRP at once, so
    // nothing below touches it.
    IoSetCancelRoutine(irp, CancelHeld);
    return STATUS_PENDING;
  }
  irp->IoStatus.Status = probe->lowerStatus;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Answered from the probe, not from `irp->IoStatus`, because the completion may already have
  // freed the IRP.
  return probe->lowerStatus;
}

// Records what completion passed up, then lets `upperAnswer` decide: `STATUS_CONTINUE_COMPLETION`
// carries on up the stack, `STATUS_MORE_PROCESSING_REQUIRED` stops there and leaves the IRP with
// the upper driver.
NTSTATUS UpperRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  ++probe->upperRoutineCalls;
  probe->upperRoutineDevice = device;
  probe->pendingSeenAbove = irp->PendingReturned;
  return probe->upperAnswer;
}

NTSTATUS UpperDispatch(PDEVICE_OBJECT, PIRP irp) {
  if (probe->upperSkips) {
    // The lower driver will reuse this very stack location, so the upper one has no separate place
    // to register a routine in and sets none.
    IoSkipCurrentIrpStackLocation(irp);
  } else {
    // Copy first, then set the routine: the copy leaves the next location without one, so the
    // reverse order would lose `UpperRoutine`.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, UpperRoutine, nullptr, TRUE, TRUE, TRUE);
  }
  return IoCallDriver(probe->lowerDevice, irp);
}

class IoManagerTest : public KernelTest {
 protected:
  void SetUp() override {
    probe = &state;
    // Only this entry is filled. The others stay null from the `{}` initialiser, which the refusal
    // test relies on.
    lowerDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = LowerDispatch;
    upperDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = UpperDispatch;
    ASSERT_EQ(IoCreateDevice(&lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&upperDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper), STATUS_SUCCESS);
    // Returns the device that was attached to, here `lower`. Attaching also makes the upper
    // device's stack one deeper, so an IRP built for `upper` has a location for each driver.
    ASSERT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
    state.lowerDevice = lower;
  }
  void TearDown() override {
    // Takes the device below, not the one being detached, and comes before the deletes so that
    // neither device is deleted while still linked.
    IoDetachDevice(lower);
    IoDeleteDevice(upper);
    IoDeleteDevice(lower);
    probe = nullptr;
  }

  // A threaded IRP to `device`; its status block and event belong to the test.
  PIRP build(PDEVICE_OBJECT device) {
    // Done for each IRP, so a test that builds several sees `ended()` false again until the new
    // one completes.
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // Starts as pending, so a final status found here was written by the completion.
    ioStatus = {STATUS_PENDING, 0};
    // The TRUE asks for an internal device control, the one major function both drivers handle. A
    // threaded IRP is freed by the I/O manager when it completes, so tests must not free it
    // themselves.
    return IoBuildDeviceIoControlRequest(kProbeCode, device, nullptr, 0, nullptr, 0, TRUE, &event, &ioStatus);
  }
  bool ended() { return KeReadStateEvent(&event) != 0; }

  Probe state;
  DRIVER_OBJECT lowerDriver{};
  DRIVER_OBJECT upperDriver{};
  PDEVICE_OBJECT lower = nullptr;
  PDEVICE_OBJECT upper = nullptr;
  // Completion writes here and to `ioStatus`, so a threaded IRP has to end before the fixture is
  // destroyed.
  KEVENT event;
  IO_STATUS_BLOCK ioStatus;
};

TEST_F(IoManagerTest, NamesCollideAndADeletedDeviceLivesWhileReferenced) {
  DRIVER_OBJECT driver{};
  auto name = Text(u"\\Device\\probe0");
  // Differs from `name` in case alone, so the collision below shows that device names compare
  // without regard to case.
  auto sameName = Text(u"\\DEVICE\\Probe0");
  PDEVICE_OBJECT device = nullptr;
  PDEVICE_OBJECT second = nullptr;
  ASSERT_EQ(IoCreateDevice(&driver, 8, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateDevice(&driver, 8, &sameName, FILE_DEVICE_UNKNOWN, 0, FALSE, &second), STATUS_OBJECT_NAME_COLLISION);
  auto link = Text(u"\\DosDevices\\probe0");
  auto sameLink = Text(u"\\??\\PROBE0");
  ASSERT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&sameLink, &name), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(kernel::SymbolicLinkTarget("\\DosDevices\\probe0"), "\\Device\\probe0");

  ObReferenceObject(device);
  // Deletion takes the device out of the name table and the driver's list at once, but the extra
  // reference above keeps its memory until the dereference.
  IoDeleteDevice(device);
  EXPECT_EQ(kernel::FindDevice("\\Device\\probe0"), nullptr) << "the name is free at once";
  EXPECT_EQ(driver.DeviceObject, nullptr);
  static_cast<UCHAR*>(device->DeviceExtension)[0] = 1;  // still valid memory while referenced
  EXPECT_NE(kernel::OpenObjectsReport().find("device object"), std::string::npos);
  ObDereferenceObject(device);
  // The link is an object of its own: it outlives the device it named and has to be deleted
  // separately, which works just once.
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(IoManagerTest, CompletionRoutinesRunByTheirFlags) {
  struct Case {
    NTSTATUS status;
    BOOLEAN cancelled;
    BOOLEAN onSuccess, onError, onCancel;
    bool called;
  };
  // Each status comes twice: first with only its matching flag set, so the routine runs, then
  // without that flag, so it does not. For example, `STATUS_UNSUCCESSFUL` with `onError` alone
  // calls it, with `onSuccess` alone it does not.
  const std::vector<Case> cases{
      {STATUS_SUCCESS, FALSE, TRUE, FALSE, FALSE, true},         {STATUS_SUCCESS, FALSE, FALSE, TRUE, TRUE, false},
      {STATUS_UNSUCCESSFUL, FALSE, FALSE, TRUE, FALSE, true},    {STATUS_UNSUCCESSFUL, FALSE, TRUE, FALSE, FALSE, false},
      {STATUS_CANCELLED, TRUE, FALSE, FALSE, TRUE, true},        {STATUS_CANCELLED, TRUE, TRUE, FALSE, FALSE, false},
  };
  for (const auto& c : cases) {
    state.lowerStatus = c.status;
    state.upperRoutineCalls = 0;
    PIRP irp = build(lower);
    // Set by hand rather than through `IoCancelIrp`, so the choice by flag is tested without a
    // cancel routine taking part.
    irp->Cancel = c.cancelled;
    // The test plays the upper driver: the IRP goes straight to `lower`, with the routine placed
    // in the location that driver will use.
    IoSetCompletionRoutine(irp, UpperRoutine, nullptr, c.onSuccess, c.onError, c.onCancel);
    IoCallDriver(lower, irp);
    EXPECT_EQ(state.upperRoutineCalls == 1, c.called) << c.status;
    EXPECT_TRUE(ended());
    EXPECT_EQ(ioStatus.Status, c.status);
  }
}

TEST_F(IoManagerTest, MoreProcessingRequiredStopsCompletionUntilItIsCompletedAgain) {
  state.lowerPends = true;
  state.upperAnswer = STATUS_MORE_PROCESSING_REQUIRED;
  PIRP irp = build(upper);
  EXPECT_EQ(IoCallDriver(upper, irp), STATUS_PENDING);
  EXPECT_EQ(state.codeSeenBelow, kProbeCode) << "the copied location carries the caller's parameters";
  // Taking the routine off claims the IRP for the test. Getting `CancelHeld` back proves no
  // cancellation had claimed it first; a null would mean the cancel routine owns the completion.
  ASSERT_EQ(IoSetCancelRoutine(state.held, nullptr), CancelHeld);
  state.held->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(state.held, IO_NO_INCREMENT);
  EXPECT_EQ(state.upperRoutineCalls, 1);
  EXPECT_EQ(state.upperRoutineDevice, upper);
  EXPECT_TRUE(state.pendingSeenAbove);
  EXPECT_FALSE(ended()) << "the upper routine stopped completion";
  // The stopped IRP was not freed, so it is still valid. This call resumes above the location
  // whose routine stopped it and lets the I/O manager write the status and set the event.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  EXPECT_TRUE(ended());
  EXPECT_EQ(ioStatus.Status, STATUS_SUCCESS);
}

TEST_F(IoManagerTest, SkippedLocationPassesTheCallersParametersAndNoRoutine) {
  state.upperSkips = true;
  PIRP irp = build(upper);
  // The lower driver completes inside the call, so its status comes straight back through both
  // dispatch routines.
  EXPECT_EQ(IoCallDriver(upper, irp), STATUS_SUCCESS);
  EXPECT_EQ(state.codeSeenBelow, kProbeCode);
  EXPECT_EQ(state.upperRoutineCalls, 0);
  EXPECT_TRUE(ended());
}

TEST_F(IoManagerTest, ThreadedIrpEndsHoweverLateAndCancelReachesItOnce) {
  state.lowerPends = true;
  PIRP irp = build(lower);
  EXPECT_EQ(IoCallDriver(lower, irp), STATUS_PENDING);
  EXPECT_EQ(kernel::LivePoolBlocks(PoolTag("Irp ")), 1u);
  // The machine pointer is taken on the test's thread; the new thread then makes that machine
  // current for itself before it calls the kernel.
  std::thread late([&, machine = &pc.machine()] {
    win32::MachineScope scope(*machine);
    EXPECT_TRUE(IoCancelIrp(irp));  // long after the caller stopped waiting for it
  });
  late.join();
  EXPECT_TRUE(ended());
  EXPECT_EQ(ioStatus.Status, STATUS_CANCELLED);
  EXPECT_EQ(state.cancelRoutineCalls, 1);
  EXPECT_EQ(kernel::LivePoolBlocks(PoolTag("Irp ")), 0u) << "the I/O manager freed it";

  irp = build(lower);
  // The next IRP completes inside the call, showing that an ordinary request still ends after a
  // cancelled one.
  state.lowerPends = false;
  IoCallDriver(lower, irp);
  EXPECT_TRUE(ended());
}

TEST_F(IoManagerTest, CancelWithoutARoutineOnlyMarksTheIrp) {
  PIRP irp = IoAllocateIrp(1, FALSE);
  // FALSE says no cancel routine was called, so nobody completed the IRP: the caller still owns it
  // and frees it with `IoFreeIrp`.
  EXPECT_FALSE(IoCancelIrp(irp));
  EXPECT_TRUE(irp->Cancel);
  IoFreeIrp(irp);
}

TEST_F(IoManagerTest, RequestToADriverWithoutThatRoutineIsRefused) {
  PIRP irp = build(lower);
  // The next location becomes the lower driver's own in `IoCallDriver`, so this changes which
  // dispatch entry is looked up, to one left null.
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  EXPECT_EQ(IoCallDriver(lower, irp), STATUS_INVALID_DEVICE_REQUEST);
  // The refusal must also complete the IRP; otherwise the caller would keep waiting on a status
  // block that still says pending.
  EXPECT_EQ(ioStatus.Status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(IoManagerTest, RemoveLockWaitsForEveryAcquisition) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 0);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // the removal's own
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // an operation in flight
  std::atomic<bool> removed{false};
  std::thread removal([&, machine = &pc.machine()] {
    win32::MachineScope scope(*machine);
    // Gives back the removal's own acquisition, marks the lock removed, then waits for the rest.
    // With two taken, one is left, so the thread blocks until the release below.
    IoReleaseRemoveLockAndWait(&lock, nullptr);
    removed = true;
  });
  while (!__atomic_load_n(&lock.Removed, __ATOMIC_SEQ_CST)) std::this_thread::yield();  // set by the removal thread
  // New work is refused as soon as removal starts, even though an earlier operation still holds
  // the lock. A refused acquisition is not held and needs no release.
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
  EXPECT_FALSE(removed);
  IoReleaseRemoveLock(&lock, nullptr);
  removal.join();
  EXPECT_TRUE(removed);
}

}  // namespace
