// What every operation on a cable shares, the miniport's and user mode's: the remove lock held while
// it runs, the bulk pipes, and transfers over them in chunks of the pipe's transfer size.
#pragma once

#include "cable_device.h"

namespace nvkusb {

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

// The bulk pipe of that direction, or STATUS_INVALID_DEVICE_STATE when the cable has none.
inline NTSTATUS BulkPipe(CableExtension* cable, bool in, const USBD_PIPE_INFORMATION** pipe) {
  const UCHAR index = FindPipe(cable, UsbdPipeTypeBulk, in);
  if (index == kNoPipe || cable->PipeTable[index].MaximumTransferSize == 0) return STATUS_INVALID_DEVICE_STATE;
  *pipe = &cable->PipeTable[index];
  return STATUS_SUCCESS;
}

// The bytes a bulk or interrupt URB moved, never more than asked.
inline ULONG Moved(PURB urb, ULONG asked) {
  const ULONG moved = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  return moved < asked ? moved : asked;
}

// Moves `total` bytes at `buffer` through `pipe` in chunks of its transfer size, each sent by
// `submit(urb)`; stops at a failing chunk and at a short one (the end of the device's transfer).
// *moved: the bytes of the chunks that ended (one left outstanding with STATUS_TIMEOUT moved an unknown
// part and does not count).
template <class Submit>
NTSTATUS TransferChunks(PURB urb, const USBD_PIPE_INFORMATION* pipe, bool in, UCHAR* buffer, ULONG total,
                        ULONG* moved, Submit&& submit) {
  const ULONG flags = (in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT) | USBD_SHORT_TRANSFER_OK;
  const ULONG chunk = pipe->MaximumTransferSize;
  NTSTATUS status = STATUS_SUCCESS;
  *moved = 0;
  for (ULONG offset = 0; offset < total; offset += chunk) {
    const ULONG size = total - offset < chunk ? total - offset : chunk;
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pipe->PipeHandle,
                                           buffer + offset, nullptr, size, flags, nullptr);
    status = submit(urb);
    if (status == STATUS_TIMEOUT) break;
    // A chunk that failed before the bus took it (D3, no request) leaves the URB as built: nothing moved.
    const bool reachedBus = status == STATUS_SUCCESS || urb->UrbHeader.Status != USBD_STATUS_SUCCESS;
    const ULONG done = reachedBus ? Moved(urb, size) : 0;
    *moved += done;
    if (status != STATUS_SUCCESS || done < size) break;
  }
  return status;
}

}  // namespace nvkusb
