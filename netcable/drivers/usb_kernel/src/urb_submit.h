// The cable's URBs: their memory, their submission to the physical device, and the in-flight slots
// that let UsbCancelIo reach them.
//
// A slot lists every outstanding request of its kind: the miniport's and a user-mode caller's may be
// out at once. A tracked request is referenced by its completion and by each cancel under way. A
// cancel takes its reference under SlotLock, so the IRP it cancels cannot be freed meanwhile; whoever
// drops the last reference ends the request (frees the IRP, or lets the I/O manager end a threaded
// one). Only a request's own completion takes it off its slot.
#pragma once

#include "cable_extension.h"

namespace nvkusb {

constexpr ULONG kUrbTag = PoolTag("Wdm ");

struct UrbRequest {
  PIRP Irp;
  LONG References;  // under SlotLock
  ULONG Kind;
  BOOLEAN Threaded;  // built by IoBuildDeviceIoControlRequest: the I/O manager ends it
  BOOLEAN Deferred;  // completed while a cancel held it: the last holder ends it
  PKEVENT Done;      // SubmitUrb's event and status block
  PIO_STATUS_BLOCK Status;
  CableExtension* Cable;
  UrbRequest* Next;      // in its slot, under SlotLock
  BOOLEAN CancelTaken;   // a cancel has reached it already (under SlotLock)
};

// Every URB of an operation: the URB, then the record a timed write needs after SubmitUrbTimed returns.
struct UrbBlock {
  URB Urb;
  UrbRequest TimedRequest;
};

// A URB (in a block tagged "Wdm "); null when no memory. Freed with FreeUrb (or ExFreePool).
PURB AllocateUrb();
void FreeUrb(PURB urb);

// Sends the URB to the physical device and waits for it without time limit. D3: STATUS_DEVICE_DATA_ERROR.
NTSTATUS SubmitUrb(CableExtension* cable, PURB urb, ULONG kind);
// A bulk OUT URB from AllocateUrb, waited for at most 10 seconds: STATUS_TIMEOUT leaves it outstanding
// with the record's event and status block.
NTSTATUS SubmitUrbTimed(CableExtension* cable, PURB urb, BulkWaitRecord* wait);
// Cancels every request in the slot of `kind` (1 to 4) that no cancel has reached yet. -1 when there
// was none, else the last cancel's result: 1 when IoCancelIrp called a cancel routine, 0 when not.
LONG CancelSlot(CableExtension* cable, ULONG kind);

}  // namespace nvkusb
