// The eight USB operations the miniport calls through slots 0 to 7 of its table. Each holds the
// cable's remove lock while it runs, so a removal waits for it.
#include "usb_operations.h"

#include "operation.h"
#include "urb_submit.h"

namespace nvkusb {
namespace {

// The only class request UsbClassRequest refuses while WritesOk is false; other requests go out
// regardless.
constexpr UCHAR kSetLedRequest = 0xFA;
constexpr ULONG kInterruptFlags = USBD_TRANSFER_DIRECTION_IN;

}  // namespace

// One URB is allocated for the whole write. It is freed here unless a chunk times out, in which
// case ownership passes to the caller through PendingUrb.
NTSTATUS NTAPI UsbBulkWrite(CableDevice device, PVOID buffer, PULONG length, BulkWaitRecord* wait) {
  // Read before the reset: *length carries the request in and the bytes moved out, so every early
  // return below reports 0.
  const ULONG total = *length;
  *length = 0;
  // Cleared before any return, so that a non-null value afterwards means exactly one thing: the
  // caller has a URB to free.
  wait->PendingUrb = nullptr;
  Operation operation(device);
  if (!operation.admitted()) return operation.status();
  CableExtension* cable = operation.cable();
  const USBD_PIPE_INFORMATION* pipe = nullptr;
  NTSTATUS status = BulkPipe(cable, false, &pipe);
  if (!NT_SUCCESS(status)) return status;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  // Chunks share the wait record because SubmitUrbTimed initializes its event each time. The
  // 10-second limit is therefore per chunk: 70000 bytes sent as 65536 and 4464 may take almost 20
  // seconds without timing out.
  status = TransferChunks(urb, pipe, false, static_cast<UCHAR*>(buffer), total, length,
                          [&](PURB chunk) { return SubmitUrbTimed(cable, chunk, wait); });
  if (status == STATUS_TIMEOUT) {
    // The IRP still uses the URB, and its UrbRequest lies in the same block, so freeing it now
    // would break the completion routine.
    wait->PendingUrb = urb;  // the miniport frees it once the write has ended
    StoreShared(cable->WritesOk, FALSE);
  } else {
    FreeUrb(urb);
    // Failures other than a timeout leave WritesOk as it was, a refusal in D3 for instance.
    if (status == STATUS_SUCCESS) StoreShared(cable->WritesOk, TRUE);
  }
  return status;
}

// The wait has no time limit. Tracking the request as kBulkInUrb is what lets UsbCancelIo end a
// read for which no data comes.
NTSTATUS NTAPI UsbBulkRead(CableDevice device, PVOID buffer, PULONG length) {
  const ULONG room = *length;
  *length = 0;
  Operation operation(device);
  if (!operation.admitted()) return operation.status();
  CableExtension* cable = operation.cable();
  const USBD_PIPE_INFORMATION* pipe = nullptr;
  NTSTATUS status = BulkPipe(cable, true, &pipe);
  if (!NT_SUCCESS(status)) return status;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  status = TransferChunks(urb, pipe, true, static_cast<UCHAR*>(buffer), room, length,
                          [&](PURB chunk) { return SubmitUrb(cable, chunk, kBulkInUrb); });
  // Freed on every status, unlike in UsbBulkWrite: SubmitUrb returns only once the request has
  // ended.
  FreeUrb(urb);
  return status;
}

// The last argument is ignored, so callers may pass null.
NTSTATUS NTAPI UsbClassRequest(CableDevice device, UsbSetupPacket* setup, PULONG) {
  Operation operation(device);
  if (!operation.admitted()) return operation.status();
  CableExtension* cable = operation.cable();
  // The LED follows the health of bulk writes: after a timed-out write it is left alone.
  if (setup->bRequest == kSetLedRequest && !LoadShared(cable->WritesOk)) return STATUS_UNSUCCESSFUL;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildVendorRequest(urb, URB_FUNCTION_CLASS_INTERFACE, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                        USBD_TRANSFER_DIRECTION_OUT, setup->bmRequestType, setup->bRequest, setup->wValue,
                        setup->wIndex, nullptr, nullptr, setup->wLength, nullptr);
  const NTSTATUS status = SubmitUrb(cable, urb, kControlUrb);
  FreeUrb(urb);
  return status;
}

NTSTATUS NTAPI UsbInterruptRead(CableDevice device, PVOID buffer, PULONG length) {
  Operation operation(device);
  if (!operation.admitted()) return operation.status();
  CableExtension* cable = operation.cable();
  const UCHAR index = FindPipe(cable, UsbdPipeTypeInterrupt, true);
  // Must come before PipeTable is indexed, since kNoPipe is no valid index.
  if (index == kNoPipe) return STATUS_INVALID_DEVICE_STATE;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), cable->PipeTable[index].PipeHandle,
                                         buffer, nullptr, *length, kInterruptFlags, nullptr);
  const NTSTATUS status = SubmitUrb(cable, urb, kInterruptUrb);
  FreeUrb(urb);
  return status;
}

ULONG NTAPI UsbGetDeviceRevision(CableDevice cable) { return ExtensionOf(cable)->DeviceDescriptor.bcdDevice; }

// Returns -1 during shutdown and 0 when the cable admits no operation or nothing was found to
// cancel.
LONG NTAPI UsbCancelIo(CableDevice device, ULONG kind) {
  if (LoadShared(ExtensionOf(device)->SystemPowerState) == PowerSystemShutdown) return -1;
  Operation operation(device);
  if (!operation.admitted()) return 0;
  // The order decides the result: if the bulk read's cancel gives 1 and the bulk write's gives 0,
  // the caller gets 0.
  constexpr ULONG order[] = {kBulkInUrb, kControlUrb, kInterruptUrb, kBulkOutUrb};
  LONG result = 0;  // of the last cancel performed
  for (ULONG slot : order) {
    // Kind 0 selects all four slots. An unknown kind such as 9 matches none, so CancelSlot never
    // indexes outside its table.
    if (kind != 0 && kind != slot) continue;
    const LONG cancelled = CancelSlot(operation.cable(), slot);
    if (cancelled >= 0) result = cancelled;
  }
  return result;
}

ULONG NTAPI UsbGetPowerState(CableDevice cable, ULONG which) {
  if (which == 0) return LoadShared(ExtensionOf(cable)->SystemPowerState);
  if (which == 1) return LoadShared(ExtensionOf(cable)->DevicePowerState);
  return which;
}

// Position is the contract, so a reordered entry would make the miniport call the wrong routine.
// Only Operations is assigned; a Register pointer already in the table survives.
void FillUsbOperations(UsbOperationTable* table) {
  table->Operations = {UsbBulkWrite,         UsbBulkRead, UsbClassRequest, UsbInterruptRead,
                       UsbGetDeviceRevision, UsbCancelIo, UsbQueueCable,   UsbGetPowerState};
}

}  // namespace nvkusb
