// The eight USB operations the miniport calls through slots 0 to 7 of its table. Each holds the
// cable's remove lock while it runs, so a removal waits for it.
#include "usb_operations.h"

#include "cable_device.h"
#include "urb_submit.h"

namespace nvkusb {
namespace {

constexpr UCHAR kSetLedRequest = 0xFA;
constexpr ULONG kBulkOutFlags = USBD_TRANSFER_DIRECTION_OUT | USBD_SHORT_TRANSFER_OK;
constexpr ULONG kBulkInFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
constexpr ULONG kInterruptFlags = USBD_TRANSFER_DIRECTION_IN;

// The remove lock for the length of an operation.
class Operation {
 public:
  explicit Operation(CableDevice cable)
      : cable_(ExtensionOf(cable)), status_(IoAcquireRemoveLock(&cable_->RemoveLock, this)) {}
  ~Operation() {
    if (NT_SUCCESS(status_)) IoReleaseRemoveLock(&cable_->RemoveLock, this);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  bool admitted() const { return NT_SUCCESS(status_); }
  NTSTATUS status() const { return status_; }
  CableExtension* cable() const { return cable_; }

 private:
  CableExtension* cable_;
  NTSTATUS status_;
};

// The bulk pipe's index and chunk size, or STATUS_INVALID_DEVICE_STATE when the cable has none.
NTSTATUS BulkPipe(CableExtension* cable, bool in, const USBD_PIPE_INFORMATION** pipe) {
  const UCHAR index = FindPipe(cable, UsbdPipeTypeBulk, in);
  if (index == kNoPipe || cable->PipeTable[index].MaximumTransferSize == 0) return STATUS_INVALID_DEVICE_STATE;
  *pipe = &cable->PipeTable[index];
  return STATUS_SUCCESS;
}

ULONG Moved(PURB urb, ULONG asked) {
  const ULONG moved = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  return moved < asked ? moved : asked;
}

}  // namespace

NTSTATUS NTAPI UsbBulkWrite(CableDevice device, PVOID buffer, PULONG length, BulkWaitRecord* wait) {
  const ULONG total = *length;
  *length = 0;
  wait->PendingUrb = nullptr;
  Operation operation(device);
  if (!operation.admitted()) return operation.status();
  CableExtension* cable = operation.cable();
  const USBD_PIPE_INFORMATION* pipe = nullptr;
  NTSTATUS status = BulkPipe(cable, false, &pipe);
  if (!NT_SUCCESS(status)) return status;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  const ULONG chunk = pipe->MaximumTransferSize;
  ULONG written = 0;
  for (ULONG offset = 0; offset < total; offset += chunk) {
    const ULONG size = total - offset < chunk ? total - offset : chunk;
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pipe->PipeHandle,
                                           static_cast<UCHAR*>(buffer) + offset, nullptr, size, kBulkOutFlags, nullptr);
    status = SubmitUrbTimed(cable, urb, wait);
    // A chunk still outstanding has moved an unknown part: only finished chunks count.
    if (status != STATUS_TIMEOUT) written += Moved(urb, size);
    if (status != STATUS_SUCCESS) break;
  }
  *length = written;
  if (status == STATUS_TIMEOUT) {
    wait->PendingUrb = urb;  // the miniport frees it once the write has ended
    StoreShared(cable->WritesOk, FALSE);
  } else {
    FreeUrb(urb);
    if (status == STATUS_SUCCESS) StoreShared(cable->WritesOk, TRUE);
  }
  return status;
}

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
  const ULONG chunk = pipe->MaximumTransferSize;
  ULONG read = 0;
  for (ULONG offset = 0; offset < room; offset += chunk) {
    const ULONG size = room - offset < chunk ? room - offset : chunk;
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pipe->PipeHandle,
                                           static_cast<UCHAR*>(buffer) + offset, nullptr, size, kBulkInFlags, nullptr);
    status = SubmitUrb(cable, urb, kBulkInUrb);
    const ULONG moved = Moved(urb, size);
    read += moved;
    if (status != STATUS_SUCCESS || moved < size) break;  // a short chunk ends the device's transfer
  }
  FreeUrb(urb);
  *length = read;
  return status;
}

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

LONG NTAPI UsbCancelIo(CableDevice device, ULONG kind) {
  if (LoadShared(ExtensionOf(device)->SystemPowerState) == PowerSystemShutdown) return -1;
  Operation operation(device);
  if (!operation.admitted()) return 0;
  constexpr ULONG order[] = {kBulkInUrb, kControlUrb, kInterruptUrb, kBulkOutUrb};
  LONG result = 0;  // of the last cancel performed
  for (ULONG slot : order) {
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

void FillUsbOperations(UsbOperationTable* table) {
  table->Operations = {UsbBulkWrite,         UsbBulkRead, UsbClassRequest, UsbInterruptRead,
                       UsbGetDeviceRevision, UsbCancelIo, UsbQueueCable,   UsbGetPowerState};
}

}  // namespace nvkusb
