// The cable's user-mode interface: reads and writes of the bulk pipes through the caller's buffer, and
// the device controls (descriptor, vendor and class requests, the interrupt pipe).
//
// Every request is completed here, none is left pending. Reads and writes are tracked in the bulk
// slots beside the miniport's own, so UsbCancelIo reaches them; the controls' URBs are untracked.
#include <cstring>

#include "kernel/user_memory.h"
#include "nvkusb/nvkusb.h"
#include "nvkusb/user_interface.h"
#include "operation.h"
#include "urb_submit.h"

namespace nvkusb {
namespace {

constexpr ULONG kMaxControlLength = 0xFFFF;  // a control transfer's wLength
constexpr ULONG kInterruptPacket = 8;
constexpr UCHAR kVendorReadType = 0xC0;
constexpr UCHAR kVendorWriteType = 0x40;
constexpr UCHAR kVendorBlockRequest = 4;   // more than one byte
constexpr UCHAR kVendorSingleRequest = 0x0C;

// The one setup that later class requests use, for every cable of the driver on this machine.
struct StoredClassSetup {
  KSPIN_LOCK Lock;
  ClassSetup Setup;
};
kernel::DriverGlobal<StoredClassSetup> StoredSetup{kNvkusbModule};

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Whether the cable can take a request now: STATUS_DEVICE_DATA_ERROR in D3, STATUS_INVALID_DEVICE_STATE
// once it has been stopped.
NTSTATUS Ready(CableExtension* cable) {
  if (LoadShared(cable->DevicePowerState) == PowerDeviceD3) return STATUS_DEVICE_DATA_ERROR;
  if (LoadShared(cable->Deconfigured)) return STATUS_INVALID_DEVICE_STATE;
  return STATUS_SUCCESS;
}

// The request's buffers (METHOD_BUFFERED: one system buffer for both).
struct Buffers {
  UCHAR* system;
  ULONG input;
  ULONG output;
};

// Sends one untracked URB from a fresh allocation, built by `build`.
template <class Build>
NTSTATUS SendUntracked(CableExtension* cable, Build&& build, ULONG* moved = nullptr) {
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  build(urb);
  const NTSTATUS status = SubmitUrb(cable, urb, kUntrackedUrb);
  if (moved) *moved = urb->UrbControlVendorClassRequest.TransferBufferLength;
  FreeUrb(urb);
  return status;
}


// The record at the start of the input, or STATUS_INVALID_BUFFER_SIZE when the input is shorter.
template <class Record>
NTSTATUS ReadRecord(const Buffers& buffers, Record* record) {
  if (buffers.input < sizeof(Record) || !buffers.system) return STATUS_INVALID_BUFFER_SIZE;
  std::memcpy(record, buffers.system, sizeof(Record));
  return STATUS_SUCCESS;
}

// The vendor request at the start of the input; its length must fit a control transfer.
NTSTATUS ReadVendorRequest(const Buffers& buffers, VendorRequest* request) {
  const NTSTATUS status = ReadRecord(buffers, request);
  if (!NT_SUCCESS(status)) return status;
  return request->Length > kMaxControlLength ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

// A vendor request to the device: request 4 for more than one byte, else 0x0C.
void BuildVendorRequest(PURB urb, const VendorRequest& request, bool in, PVOID data) {
  UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                        in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_TRANSFER_DIRECTION_OUT,
                        in ? kVendorReadType : kVendorWriteType,
                        request.Length > 1 ? kVendorBlockRequest : kVendorSingleRequest, request.Value, request.Index,
                        request.Length ? data : nullptr, nullptr, request.Length, nullptr);
}

NTSTATUS GetDeviceDescriptor(CableExtension* cable, const Buffers& buffers, ULONG* information) {
  if (buffers.output < sizeof(USB_DEVICE_DESCRIPTOR)) return STATUS_SUCCESS;  // nothing copied
  std::memcpy(buffers.system, &cable->DeviceDescriptor, sizeof(USB_DEVICE_DESCRIPTOR));
  *information = sizeof(USB_DEVICE_DESCRIPTOR);
  return STATUS_SUCCESS;
}

NTSTATUS VendorRead(CableExtension* cable, const Buffers& buffers, ULONG* information) {
  VendorRequest request;
  NTSTATUS status = ReadVendorRequest(buffers, &request);
  if (!NT_SUCCESS(status)) return status;
  if (request.Length > buffers.output) return STATUS_INVALID_BUFFER_SIZE;
  ULONG received = 0;
  status = SendUntracked(
      cable, [&](PURB urb) { BuildVendorRequest(urb, request, true, buffers.system); }, &received);
  // Only the bytes the device sent go back: the rest of the buffer still holds the caller's record.
  if (NT_SUCCESS(status)) *information = received < request.Length ? received : request.Length;
  return status;
}

NTSTATUS VendorWrite(CableExtension* cable, const Buffers& buffers, ULONG* information) {
  VendorRequest request;
  NTSTATUS status = ReadVendorRequest(buffers, &request);
  if (!NT_SUCCESS(status)) return status;
  // The data address is the caller's: probe it and take the bytes into our own buffer before the
  // URB exists, so that neither a bad address nor a later change of the caller's memory reaches the bus.
  status = ProbeForRead(request.Data, request.Length, 1);
  if (!NT_SUCCESS(status)) return status;
  PVOID data = nullptr;
  if (request.Length) {
    data = ExAllocatePoolWithTag(NonPagedPool, request.Length, kUrbTag);
    if (!data) return STATUS_NO_MEMORY;
    status = CopyFromUserAddress(data, request.Data, request.Length);
  }
  if (NT_SUCCESS(status)) status = SendUntracked(cable, [&](PURB urb) { BuildVendorRequest(urb, request, false, data); });
  if (data) ExFreePoolWithTag(data, kUrbTag);
  if (NT_SUCCESS(status)) *information = request.Length;
  return status;
}

NTSTATUS ReadInterrupt(CableExtension* cable, const Buffers& buffers, ULONG* information) {
  // Checked before the read: a packet read into no room would be lost to the caller and the miniport.
  if (buffers.output < kInterruptPacket) return STATUS_INVALID_BUFFER_SIZE;
  const UCHAR index = FindPipe(cable, UsbdPipeTypeInterrupt, true);
  if (index == kNoPipe) return STATUS_INVALID_DEVICE_STATE;
  UCHAR packet[kInterruptPacket] = {};
  ULONG received = 0;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), cable->PipeTable[index].PipeHandle,
                                         packet, nullptr, kInterruptPacket, USBD_TRANSFER_DIRECTION_IN, nullptr);
  NTSTATUS status = SubmitUrb(cable, urb, kUntrackedUrb);
  received = Moved(urb, kInterruptPacket);
  FreeUrb(urb);
  if (!NT_SUCCESS(status)) return status;
  if (received < kInterruptPacket) return STATUS_DEVICE_DATA_ERROR;  // never hand back bytes not received
  for (ULONG i = 0; i < kInterruptPacket; ++i) buffers.system[kInterruptPacket - 1 - i] = packet[i];
  *information = kInterruptPacket;
  return STATUS_SUCCESS;
}

ClassSetup LoadClassSetup() {
  StoredClassSetup* stored = StoredSetup.get();
  KIRQL irql;
  KeAcquireSpinLock(&stored->Lock, &irql);
  const ClassSetup setup = stored->Setup;
  KeReleaseSpinLock(&stored->Lock, irql);
  return setup;
}

NTSTATUS SetClassSetup(CableExtension*, const Buffers& buffers, ULONG*) {
  ClassSetup setup;
  const NTSTATUS status = ReadRecord(buffers, &setup);
  if (!NT_SUCCESS(status)) return status;
  StoredClassSetup* stored = StoredSetup.get();
  KIRQL irql;
  KeAcquireSpinLock(&stored->Lock, &irql);
  stored->Setup = setup;
  KeReleaseSpinLock(&stored->Lock, irql);
  return STATUS_SUCCESS;
}

NTSTATUS SendClassRequest(CableExtension* cable, const Buffers& buffers, ULONG*) {
  const ClassSetup setup = LoadClassSetup();  // one whole record, even while another is being stored
  if (setup.Length > buffers.input) return STATUS_INVALID_BUFFER_SIZE;
  return SendUntracked(cable, [&](PURB urb) {
    UsbBuildVendorRequest(urb, URB_FUNCTION_CLASS_INTERFACE, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, setup.Request, setup.Value, setup.Index,
                          setup.Length ? buffers.system : nullptr, nullptr, setup.Length, nullptr);
  });
}

using ControlHandler = NTSTATUS (*)(CableExtension* cable, const Buffers& buffers, ULONG* information);

ControlHandler HandlerOf(ULONG code) {
  switch (code) {
    case IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR:
      return GetDeviceDescriptor;
    case IOCTL_NVKUSB_VENDOR_READ:
      return VendorRead;
    case IOCTL_NVKUSB_VENDOR_WRITE:
      return VendorWrite;
    case IOCTL_NVKUSB_READ_INTERRUPT:
      return ReadInterrupt;
    case IOCTL_NVKUSB_SEND_CLASS_REQUEST:
      return SendClassRequest;
    case IOCTL_NVKUSB_SET_CLASS_SETUP:
      return SetClassSetup;
    default:
      return nullptr;
  }
}

}  // namespace

NTSTATUS UsbDispatchReadWrite(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const bool in = stack->MajorFunction == IRP_MJ_READ;
  const ULONG length = in ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
  if (length == 0) return Complete(irp, STATUS_SUCCESS, 0);
  Operation operation(device);
  if (!operation.admitted()) return Complete(irp, operation.status(), 0);
  CableExtension* cable = operation.cable();
  NTSTATUS status = Ready(cable);
  if (!NT_SUCCESS(status)) return Complete(irp, status, 0);
  auto* buffer = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  if (!buffer || MmGetMdlByteCount(irp->MdlAddress) < length) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  const USBD_PIPE_INFORMATION* pipe = nullptr;
  status = BulkPipe(cable, in, &pipe);
  if (!NT_SUCCESS(status)) return Complete(irp, status, 0);
  PURB urb = AllocateUrb();
  if (!urb) return Complete(irp, STATUS_NO_MEMORY, 0);
  // Chunked over the caller's buffer: however long the request, no kernel buffer of its size.
  ULONG moved = 0;
  status = TransferChunks(urb, pipe, in, buffer, length, &moved,
                          [&](PURB chunk) { return SubmitUrb(cable, chunk, in ? kBulkInUrb : kBulkOutUrb); });
  FreeUrb(urb);
  return Complete(irp, status, moved);
}

NTSTATUS UsbDispatchIoctl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ControlHandler handler = HandlerOf(stack->Parameters.DeviceIoControl.IoControlCode);
  if (!handler) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  Operation operation(device);
  if (!operation.admitted()) return Complete(irp, operation.status(), 0);
  NTSTATUS status = Ready(operation.cable());
  if (!NT_SUCCESS(status)) return Complete(irp, status, 0);
  const Buffers buffers{static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer),
                        stack->Parameters.DeviceIoControl.InputBufferLength,
                        stack->Parameters.DeviceIoControl.OutputBufferLength};
  ULONG information = 0;
  status = handler(operation.cable(), buffers, &information);
  return Complete(irp, status, information);
}

}  // namespace nvkusb
