#include "urb_submit.h"

namespace nvkusb {
namespace {

constexpr LONGLONG kBulkWriteWait = -100'000'000;  // 10 s, relative, in 100 ns units

class SlotLock {
 public:
  explicit SlotLock(CableExtension* cable) : lock_(&cable->SlotLock) { KeAcquireSpinLock(lock_, &irql_); }
  ~SlotLock() { KeReleaseSpinLock(lock_, irql_); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  PKSPIN_LOCK lock_;
  KIRQL irql_;
};

bool Tracked(ULONG kind) { return kind >= kControlUrb && kind <= kTrackedKinds; }

// Under SlotLock: takes `request` (and only it) off its slot.
void Untrack(CableExtension* cable, UrbRequest* request) {
  UrbRequest** link = &cable->Slots[request->Kind - 1];
  while (*link && *link != request) link = &(*link)->Next;
  if (*link) *link = request->Next;
  request->Next = nullptr;
}

// Whoever dropped the last reference ends the request.
void EndRequest(UrbRequest* request) {
  CableExtension* cable = request->Cable;
  PIRP irp = request->Irp;
  if (request->Threaded) {
    const BOOLEAN deferred = request->Deferred;
    IoReleaseRemoveLock(&cable->RemoveLock, request);
    // Completion stopped at the cancel's hold: let it go on to the caller's status block and event.
    if (deferred) IoCompleteRequest(irp, IO_NO_INCREMENT);
    return;
  }
  *request->Status = irp->IoStatus;
  IoFreeIrp(irp);
  KeSetEvent(request->Done, 0, FALSE);  // last: the submitter's record goes once it wakes
}

// Drops one reference; true when it was the last.
bool Release(UrbRequest* request) {
  SlotLock lock(request->Cable);
  return --request->References == 0;
}

NTSTATUS UrbIrpComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
  auto* request = static_cast<UrbRequest*>(context);
  CableExtension* cable = request->Cable;
  bool last;
  {
    SlotLock lock(cable);
    if (Tracked(request->Kind)) Untrack(cable, request);
    last = --request->References == 0;
    if (!last) request->Deferred = TRUE;
  }
  if (!last) return STATUS_MORE_PROCESSING_REQUIRED;
  const BOOLEAN threaded = request->Threaded;
  EndRequest(request);
  return threaded ? STATUS_CONTINUE_COMPLETION : STATUS_MORE_PROCESSING_REQUIRED;
}

void Track(CableExtension* cable, UrbRequest* request) {
  if (!Tracked(request->Kind)) return;
  SlotLock lock(cable);
  request->Next = cable->Slots[request->Kind - 1];
  cable->Slots[request->Kind - 1] = request;
}

void PrepareNext(PIRP irp, PURB urb, UrbRequest* request) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  IoSetCompletionRoutine(irp, UrbIrpComplete, request, TRUE, TRUE, TRUE);
}

}  // namespace

PURB AllocateUrb() {
  auto* block = static_cast<UrbBlock*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(UrbBlock), kUrbTag));
  if (!block) return nullptr;
  RtlZeroMemory(block, sizeof(UrbBlock));
  return &block->Urb;
}

void FreeUrb(PURB urb) { ExFreePoolWithTag(urb, kUrbTag); }

NTSTATUS SubmitUrb(CableExtension* cable, PURB urb, ULONG kind) {
  if (LoadShared(cable->DevicePowerState) == PowerDeviceD3) return STATUS_DEVICE_DATA_ERROR;
  if (!NT_SUCCESS(IoAcquireRemoveLock(&cable->RemoveLock, urb))) return STATUS_DELETE_PENDING;
  PIRP irp = IoAllocateIrp(cable->PhysicalDeviceObject->StackSize, FALSE);
  if (!irp) {
    IoReleaseRemoveLock(&cable->RemoveLock, urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  UrbRequest request{irp, 1, kind, FALSE, FALSE, &done, &status, cable, nullptr, FALSE};
  PrepareNext(irp, urb, &request);
  Track(cable, &request);
  IoCallDriver(cable->PhysicalDeviceObject, irp);
  // Also when the call did not pend: a cancel may still hold the request, and it ends it.
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  IoReleaseRemoveLock(&cable->RemoveLock, urb);
  return status.Status;
}

NTSTATUS SubmitUrbTimed(CableExtension* cable, PURB urb, BulkWaitRecord* wait) {
  if (LoadShared(cable->DevicePowerState) == PowerDeviceD3) return STATUS_DEVICE_DATA_ERROR;
  UrbRequest* request = &reinterpret_cast<UrbBlock*>(urb)->TimedRequest;
  // Held until the request ends, which may be long after this returns.
  if (!NT_SUCCESS(IoAcquireRemoveLock(&cable->RemoveLock, request))) return STATUS_DELETE_PENDING;
  KeInitializeEvent(&wait->Event, NotificationEvent, FALSE);
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, cable->PhysicalDeviceObject, nullptr, 0,
                                           nullptr, 0, TRUE, &wait->Event, &wait->IoStatus);
  if (!irp) {
    IoReleaseRemoveLock(&cable->RemoveLock, request);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *request = UrbRequest{irp, 1, kBulkOutUrb, TRUE, FALSE, nullptr, nullptr, cable, nullptr, FALSE};
  PrepareNext(irp, urb, request);
  Track(cable, request);
  IoCallDriver(cable->PhysicalDeviceObject, irp);
  LARGE_INTEGER timeout;
  timeout.QuadPart = kBulkWriteWait;
  if (KeWaitForSingleObject(&wait->Event, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    return STATUS_TIMEOUT;
  return wait->IoStatus.Status;
}

LONG CancelSlot(CableExtension* cable, ULONG kind) {
  LONG result = -1;
  // One request at a time: each is referenced under the lock, cancelled outside it.
  for (;;) {
    UrbRequest* request;
    {
      SlotLock lock(cable);
      request = cable->Slots[kind - 1];
      while (request && request->CancelTaken) request = request->Next;
      if (!request) return result;
      request->CancelTaken = TRUE;
      ++request->References;
    }
    result = IoCancelIrp(request->Irp) ? 1 : 0;
    if (Release(request)) EndRequest(request);
  }
}

}  // namespace nvkusb
