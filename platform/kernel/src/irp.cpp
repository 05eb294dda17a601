// IRPs: allocation, stack locations, calling drivers, completion, cancellation.
#include <algorithm>
#include <cstring>
#include <string>

#include "current_thread.h"
#include "irp_record.h"
#include "kernel/pool.h"
#include "kernel/power.h"
#include "kernel/simulation.h"
#include "violation.h"

namespace kernel::detail {
namespace {

constexpr ULONG kIrpTag = PoolTag("Irp ");

constexpr std::size_t RoundUp(std::size_t size) { return (size + 15) & ~std::size_t{15}; }

// One pool block: the IRP, the I/O manager's record, then the stack locations.
std::size_t IrpBlockSize(CHAR stackSize) {
  // Must agree with the offsets AllocateIrp uses to place the record and the stack locations.
  return RoundUp(sizeof(IRP)) + RoundUp(sizeof(IrpRecord)) + std::size_t(stackSize) * sizeof(IO_STACK_LOCATION);
}

PIRP AllocateIrp(CHAR stackSize, IrpOrigin origin) {
  if (stackSize < 1) {
    ReportViolation("an IRP with " + std::to_string(stackSize) + " stack locations");
    return nullptr;
  }
  const std::size_t size = IrpBlockSize(stackSize);
  auto* block = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
  if (!block) return nullptr;
  // Later code relies on the zeros: no completion routines, no control flags, Cancel clear and
  // both power lists empty.
  std::memset(block, 0, size);
  auto* irp = reinterpret_cast<PIRP>(block);
  auto* record = reinterpret_cast<IrpRecord*>(block + RoundUp(sizeof(IRP)));
  auto* stack = reinterpret_cast<PIO_STACK_LOCATION>(block + RoundUp(sizeof(IRP)) + RoundUp(sizeof(IrpRecord)));
  record->origin = origin;
  irp->Size = static_cast<USHORT>(size);
  irp->StackCount = stackSize;
  // A new IRP stands one past its last location, as no driver has it yet. With a stack size of 2
  // the number starts at 3 and the pointer at stack + 2, which is outside the array; the first
  // IoCallDriver moves them to 2 and stack + 1. Until then the current location must not be read.
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = stack + stackSize;
  irp->IoManager = record;
  return irp;
}

bool Contains(PDEVICE_OBJECT const* devices, int count, PDEVICE_OBJECT device) {
  return std::find(devices, devices + count, device) != devices + count;
}

void Remember(PDEVICE_OBJECT* devices, UCHAR& count, PDEVICE_OBJECT device) {
  // Keeps each device once, however often it is seen, and adds nothing more once the list is full.
  if (Contains(devices, count, device) || count == IrpRecord::kMaxPowerDevices) return;
  devices[count++] = device;
}

// A power IRP that ends without PoStartNextPowerIrp from a device it reached blocks that device's
// next one.
void CheckPowerIrpEnd(const IrpRecord& record) {
  // An IRP that is not a power IRP has no targets recorded, so the loop does nothing for it.
  for (int i = 0; i < record.powerTargetCount; ++i)
    if (!Contains(record.powerStarted, record.powerStartedCount, record.powerTargets[i]))
      ReportViolation("a power IRP ended without PoStartNextPowerIrp from a device it reached");
}

// Completion has passed the last stack location.
void EndIrp(PIRP irp) {
  IrpRecord& record = *irp->IoManager;
  // Has to run before the switch: the record lies inside the IRP's block and goes when the IRP is
  // freed.
  CheckPowerIrpEnd(record);
  switch (record.origin) {
    case IrpOrigin::Threaded:
      // The status block is filled before the event is set, because a waiter may read it as soon
      // as it wakes.
      if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
      if (irp->UserEvent) KeSetEvent(irp->UserEvent, 0, FALSE);
      IoFreeIrp(irp);
      return;
    case IrpOrigin::System:
      // The finish routine now owns the IRP, so neither it nor the record may be touched after
      // this call.
      record.finish(irp, record.finishContext);
      return;
    case IrpOrigin::Driver:
      ReportViolation("an IRP from IoAllocateIrp completed past its last stack location (its owner must stop "
                      "completion and free it)");
      return;
  }
}

// Cancellation counts apart from the status: a routine registered only for cancel runs even on a
// successful IRP if its Cancel flag is set.
bool Invokes(UCHAR control, NTSTATUS status, BOOLEAN cancelled) {
  return (NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
         (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) || (cancelled && (control & SL_INVOKE_ON_CANCEL));
}

KSPIN_LOCK cancelSpinLock = 0;

struct SyncWait {
  KEVENT done;
  NTSTATUS status;
};

void FinishSyncWait(PIRP irp, PVOID context) {
  auto* wait = static_cast<SyncWait*>(context);
  // Copied out first, since the IRP is freed on the next line.
  wait->status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  KeSetEvent(&wait->done, 0, FALSE);  // last: the waiter's record goes once it returns
}

}  // namespace

PIRP AllocateSystemIrp(CHAR stackSize, IrpFinish finish, PVOID context) {
  PIRP irp = AllocateIrp(stackSize, IrpOrigin::System);
  if (irp) {
    irp->IoManager->finish = finish;
    irp->IoManager->finishContext = context;
  }
  return irp;
}

NTSTATUS SendAndWait(PDEVICE_OBJECT device, const std::function<void(PIO_STACK_LOCATION)>& prepare) {
  PDEVICE_OBJECT top = IoGetAttachedDevice(device);
  // Lives on this stack and is written by FinishSyncWait, so the function must not return before
  // the event is set.
  SyncWait wait;
  KeInitializeEvent(&wait.done, NotificationEvent, FALSE);
  // Sized from the top device, whose StackSize counts every device from it down.
  PIRP irp = AllocateSystemIrp(top->StackSize, FinishSyncWait, &wait);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  prepare(IoGetNextIrpStackLocation(irp));
  // The returned status is ignored because a driver may answer pending; the final one arrives
  // through the wait record.
  IoCallDriver(top, irp);
  KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, nullptr);
  return wait.status;
}

}  // namespace kernel::detail

using kernel::ReportViolation;
using kernel::detail::IrpOrigin;

PIRP IoAllocateIrp(CHAR stackSize, BOOLEAN /*chargeQuota*/) {
  if (!kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "IoAllocateIrp")) return nullptr;
  return kernel::detail::AllocateIrp(stackSize, IrpOrigin::Driver);
}

// The record and the stack locations share the IRP's pool block, so this one call releases all
// three.
void IoFreeIrp(PIRP irp) { ExFreePoolWithTag(irp, kernel::detail::kIrpTag); }

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest")) return nullptr;
  // Sized for the device passed in, so the IRP should be sent to that device and not to one
  // stacked above it.
  PIRP irp = kernel::detail::AllocateIrp(deviceObject->StackSize, IrpOrigin::Threaded);
  if (!irp) return nullptr;
  irp->UserEvent = event;
  irp->UserIosb = ioStatusBlock;
  irp->UserBuffer = outputBuffer;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
  next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
  // Neither buffer is copied; both pointers go to the driver as they are, so the memory must stay
  // valid until the IRP completes.
  next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
  return irp;
}

void IoSetNextIrpStackLocation(PIRP irp) {
  // The number and the pointer describe the same place and must move together, here and when
  // skipping. Going down the stack means counting down.
  --irp->CurrentLocation;
  --irp->Tail.Overlay.CurrentStackLocation;
}

// Cancels out the step IoCallDriver is about to take, so the next driver gets this same location:
// from 2 up to 3, then back to 2. A driver that skips has no location of its own for a completion
// routine.
void IoSkipCurrentIrpStackLocation(PIRP irp) {
  ++irp->CurrentLocation;
  ++irp->Tail.Overlay.CurrentStackLocation;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  *next = *current;
  // The copied routine belongs to the driver above. Left in place, it would run twice, once for
  // each location.
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel) {
  // The routine is kept in the lower driver's location, so this must follow
  // IoCopyCurrentIrpStackLocationToNext, which clears it.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = static_cast<UCHAR>((invokeOnSuccess ? SL_INVOKE_ON_SUCCESS : 0) |
                                     (invokeOnError ? SL_INVOKE_ON_ERROR : 0) |
                                     (invokeOnCancel ? SL_INVOKE_ON_CANCEL : 0));
}

void IoMarkIrpPending(PIRP irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
  if (!kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "IoCallDriver")) return STATUS_UNSUCCESSFUL;
  // Locations run from 1 to StackCount, so an IRP at 1 has none below. A new IRP of size 1 stands
  // at 2 and passes.
  if (irp->CurrentLocation <= 1)
    kernel::detail::FatalViolation("IoCallDriver with no stack location left for the device");
  IoSetNextIrpStackLocation(irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  stack->DeviceObject = deviceObject;
  // Notes that the device was reached; CheckPowerIrpEnd later expects a matching
  // PoStartNextPowerIrp from it.
  if (stack->MajorFunction == IRP_MJ_POWER) {
    auto& record = *irp->IoManager;
    kernel::detail::Remember(record.powerTargets, record.powerTargetCount, deviceObject);
  }
  PDRIVER_DISPATCH dispatch = deviceObject->DriverObject ? deviceObject->DriverObject->MajorFunction[stack->MajorFunction]
                                                         : nullptr;
  if (!dispatch) {
    // Done on behalf of a device with no handler, which would otherwise be reported when the IRP
    // ends. It must precede completion, which may free the IRP.
    if (stack->MajorFunction == IRP_MJ_POWER) PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The constant is returned rather than the IRP's status because the IRP may be gone by now.
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return dispatch(deviceObject, irp);
}

void IoCompleteRequest(PIRP irp, CHAR /*priorityBoost*/) {
  if (!kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest")) return;
  if (irp->IoStatus.Status == STATUS_PENDING) ReportViolation("IoCompleteRequest with the status STATUS_PENDING");
  if (irp->CurrentLocation > irp->StackCount + 1)
    kernel::detail::FatalViolation("IoCompleteRequest of an IRP that was completed already");
  // Walks back up from the completing driver's location, and ends once the number passes
  // StackCount.
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    const PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    const PVOID context = stack->Context;
    const UCHAR control = stack->Control;
    // The routine found in a location was set by the driver above, so the step up comes before the
    // call and that driver sees its own location as current. Completing at 1 of 2 calls the
    // routine from 1 with the device at 2; from the top location the device is null.
    IoSkipCurrentIrpStackLocation(irp);
    const bool above = irp->CurrentLocation <= irp->StackCount;
    PDEVICE_OBJECT device = above ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
    // IoCancelIrp may set Cancel from another thread while the IRP completes.
    const BOOLEAN cancelled = __atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST);
    if (routine && kernel::detail::Invokes(control, irp->IoStatus.Status, cancelled)) {
      // The routine has taken the IRP over and may have freed it, so it is not touched again. If
      // it is completed later, the walk resumes at the next location, the step having been taken.
      if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && above) {
      // With no routine called, the pending mark is carried up here; a routine that is called must
      // pass it on itself.
      IoMarkIrpPending(irp);
    }
  }
  kernel::detail::EndIrp(irp);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine) {
  // The exchange hands a routine to one party only. A driver that gets null back where it had set
  // one knows that cancellation has already taken it.
  return __atomic_exchange_n(&irp->CancelRoutine, cancelRoutine, __ATOMIC_SEQ_CST);
}

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&kernel::detail::cancelSpinLock, irql); }
void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&kernel::detail::cancelSpinLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Set before the routine is taken: a driver that sets its routine and then checks Cancel either
  // sees the flag or has its routine called.
  __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
  const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    // Nothing was called, but Cancel stays set and is seen by drivers and by completion.
    return FALSE;
  }
  // Saved for the routine, which must hand this level back to IoReleaseCancelSpinLock.
  irp->CancelIrql = irql;
  routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);  // releases the cancel spin lock
  return TRUE;
}

void PoStartNextPowerIrp(PIRP irp) {
  auto& record = *irp->IoManager;
  if (irp->CurrentLocation > irp->StackCount) return;  // not at a device: nothing to start
  // Credits the device at the current location, so a driver has to call this before it skips or
  // completes; after a skip the device above would be credited.
  kernel::detail::Remember(record.powerStarted, record.powerStartedCount,
                           IoGetCurrentIrpStackLocation(irp)->DeviceObject);
}

// Needs no tracking of its own, as IoCallDriver recognises power IRPs by their major function.
NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) { return IoCallDriver(deviceObject, irp); }
