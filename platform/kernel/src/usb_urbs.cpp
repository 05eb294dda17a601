// URBs at the root hub: descriptors and configurations answered at once, transfers handed to the
// device and completed (or cancelled) when it finishes them.
//
// Cancellation: a transfer's cancel routine is armed under the device's lock once the device has queued
// it, and disarmed under the same lock when the device takes it out to finish it. The cancel routine
// asks the device for the transfer while it still holds the cancel spin lock, so the IRP cannot be
// completed and freed under it; a finish that found the routine already taken waits for that lock.
#include <algorithm>
#include <cstring>
#include <optional>

#include "current_thread.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "usb_hub_internal.h"
#include "win32/machine.h"

namespace kernel::usb {

// Builds a transfer from the hub's side. The transfer owns a reference to its device, so an unplug
// cannot destroy the device under it, and it remembers the submitting thread's machine because it
// may be finished on another thread. It is freed by Transfer::finish.
struct TransferAccess {
  static Transfer* make(PIRP irp, PURB urb, std::shared_ptr<Function> device) {
    auto* transfer = new Transfer;
    transfer->irp_ = irp;
    transfer->urb_ = urb;
    transfer->machine_ = &win32::Machine::current();
    transfer->device_ = std::move(device);
    return transfer;
  }
  static Function& device(Transfer& transfer) { return *transfer.device_; }
};

}  // namespace kernel::usb

namespace kernel::detail {
namespace {

using usb::Transfer;
using usb::TransferAccess;
using usb::UrbKind;

// Completion routines run at DISPATCH_LEVEL here, as drivers expect from a USB stack, whatever the
// submitter's level. The caller must be at DISPATCH_LEVEL or below and must not touch the IRP
// afterwards.
void CompleteAtDispatch(PIRP irp) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  KeLowerIrql(old);
}

// A URB that fails here, before it reached the device, has moved nothing.
void NothingMoved(PURB urb) {
  // Each write is guarded by the URB's own length, because a URB may be failing precisely for
  // being too short to hold the field.
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      if (urb->UrbHeader.Length >= sizeof(URB_BULK_OR_INTERRUPT_TRANSFER))
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
      break;
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
      if (urb->UrbHeader.Length >= sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST))
        urb->UrbControlVendorClassRequest.TransferBufferLength = 0;
      break;
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
      if (urb->UrbHeader.Length >= sizeof(URB_CONTROL_DESCRIPTOR_REQUEST))
        urb->UrbControlDescriptorRequest.TransferBufferLength = 0;
      break;
    default:
      break;
  }
}

// Also serves successes, through SucceedUrb, in which case the transfer length already stored is
// kept. A null URB is allowed for requests that carry none. The URB and the IRP are filled in
// before completion, since their owner may free both as soon as the completion routine runs.
NTSTATUS FailUrb(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS usbdStatus) {
  if (urb) urb->UrbHeader.Status = usbdStatus;
  if (urb && !NT_SUCCESS(status)) NothingMoved(urb);
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  CompleteAtDispatch(irp);
  return status;
}

NTSTATUS SucceedUrb(PIRP irp, PURB urb) { return FailUrb(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS); }

// Entered with the cancel spin lock held, as the I/O manager does for cancel routines. When the
// device gives up the transfer, this routine is its owner and finishes it after releasing the
// lock. Otherwise the device is already finishing it, and neither the transfer nor the IRP may be
// touched after the release.
void HubCancel(PDEVICE_OBJECT, PIRP irp) {
  auto* transfer = static_cast<Transfer*>(irp->Tail.Overlay.DriverContext[0]);
  const bool taken = TransferAccess::device(*transfer).cancel(transfer);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  if (taken) transfer->finish(STATUS_CANCELLED, USBD_STATUS_CANCELED);
}

NTSTATUS StartTransfer(PIRP irp, PURB urb, const std::shared_ptr<usb::Function>& device, UrbKind kind,
                       UCHAR endpoint, bool shortOk, usb::SetupPacket setup, PVOID buffer, ULONG length) {
  Transfer* transfer = TransferAccess::make(irp, urb, device);
  transfer->kind = kind;
  transfer->endpoint = endpoint;
  transfer->shortOk = shortOk;
  transfer->setup = setup;
  transfer->buffer = static_cast<UCHAR*>(buffer);
  transfer->length = length;
  // HubCancel finds the transfer through this field, and the IRP must be marked pending before
  // another thread can complete it. Both therefore come before the submit. STATUS_PENDING is
  // returned even if the device finishes at once, to match the mark.
  irp->Tail.Overlay.DriverContext[0] = transfer;
  IoMarkIrpPending(irp);
  device->submit(transfer);  // the IRP may be completed and gone when this returns
  return STATUS_PENDING;
}

// ---- configurations ----

struct FoundInterface {
  USB_INTERFACE_DESCRIPTOR descriptor;
  std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
};

// Walks the configuration by each descriptor's length; nullopt for a descriptor that is empty or runs
// past the total length, or an interface whose endpoints are not all there.
std::optional<FoundInterface> FindInterface(const UCHAR* bytes, ULONG total, UCHAR number, UCHAR alternate) {
  std::optional<FoundInterface> found;
  bool inside = false;
  // Two bytes, length and type, are needed to read on. With a 9-byte configuration, a 9-byte
  // interface and two 7-byte endpoints, the offsets are 0, 9, 18 and 25, and the walk ends at 32.
  for (ULONG offset = 0; offset + 2 <= total;) {
    const UCHAR length = bytes[offset];
    const UCHAR type = bytes[offset + 1];
    // A length of 0 would keep the loop at the same offset for ever.
    if (length < 2 || offset + length > total) return std::nullopt;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      // The next interface descriptor ends the endpoints of the one found.
      if (found) break;
      USB_INTERFACE_DESCRIPTOR descriptor;
      std::memcpy(&descriptor, bytes + offset, sizeof descriptor);
      // Number and alternate setting must both match; endpoints of other settings are skipped
      // while `inside` is false.
      inside = descriptor.bInterfaceNumber == number && descriptor.bAlternateSetting == alternate;
      if (inside) found = FoundInterface{descriptor, {}};
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && inside && length >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
      // Copied out rather than read in place, since the offset may have any alignment. A longer
      // endpoint descriptor is accepted and only its standard leading part is taken.
      USB_ENDPOINT_DESCRIPTOR endpoint;
      std::memcpy(&endpoint, bytes + offset, sizeof endpoint);
      found->endpoints.push_back(endpoint);
    }
    offset += length;
  }
  // An interface announcing two endpoints but followed by one fails here, before a driver gets
  // fewer pipes than it was promised.
  if (!found || found->endpoints.size() != found->descriptor.bNumEndpoints) return std::nullopt;
  return found;
}

// Checks the driver's interface list against the configuration descriptor, fills in the handles
// and pipe data the driver reads back, then asks the device to switch. The port's pipes are
// replaced only after the device agrees, so a failed request leaves the previous configuration's
// pipes usable.
NTSTATUS SelectConfiguration(PdoExtension& extension, PIRP irp, PURB urb, usb::Function& device) {
  auto& select = urb->UrbSelectConfiguration;
  std::vector<UCHAR> ignored;
  // No descriptor means unconfigure: request 9, SET_CONFIGURATION, with value 0. The device's
  // answer is not looked at, and the pipes are dropped either way.
  if (!select.ConfigurationDescriptor) {
    device.standardRequest({0x00, 9, 0, 0, 0}, ignored);
    std::lock_guard lock(extension.hub->mutex);
    extension.port->pipes.clear();
    select.ConfigurationHandle = nullptr;
    return SucceedUrb(irp, urb);
  }
  const PUSB_CONFIGURATION_DESCRIPTOR configuration = select.ConfigurationDescriptor;
  const auto* bytes = reinterpret_cast<const UCHAR*>(configuration);
  const ULONG total = configuration->wTotalLength;
  if (configuration->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      configuration->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE || total < sizeof(USB_CONFIGURATION_DESCRIPTOR))
    return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR);

  auto& hub = *extension.hub;
  std::vector<UsbPipe> pipes;
  auto* place = reinterpret_cast<UCHAR*>(&select.Interface);
  auto* end = reinterpret_cast<UCHAR*>(urb) + urb->UrbHeader.Length;
  // The interface entries lie one after another up to the URB's length, each with its own size. An
  // entry must at least reach its pipe array before its fields are read.
  while (place + offsetof(USBD_INTERFACE_INFORMATION, Pipes) <= end) {
    auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(place);
    // The lower bound keeps a zero length from stalling the loop; the upper keeps an entry inside
    // the URB.
    if (information->Length < offsetof(USBD_INTERFACE_INFORMATION, Pipes) || information->Length > end - place)
      return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    const auto found = FindInterface(bytes, total, information->InterfaceNumber, information->AlternateSetting);
    if (!found) return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR);
    const ULONG count = static_cast<ULONG>(found->endpoints.size());
    // The endpoint count comes from the descriptor, not from the driver, so the entry must prove
    // large enough before its pipes are written.
    if (UsbdInterfaceInformationSize(count) > information->Length)
      return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    std::lock_guard lock(hub.mutex);
    information->Class = found->descriptor.bInterfaceClass;
    information->SubClass = found->descriptor.bInterfaceSubClass;
    information->Protocol = found->descriptor.bInterfaceProtocol;
    // Tokens are not reused, even after a failed request. On a fresh hub, one interface with two
    // endpoints gets 0x1000, its pipes 0x1001 and 0x1002, and the configuration 0x1003.
    information->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(hub.nextToken++);
    information->NumberOfPipes = count;
    for (ULONG i = 0; i < count; ++i) {
      const USB_ENDPOINT_DESCRIPTOR& endpoint = found->endpoints[i];
      USBD_PIPE_INFORMATION& pipe = information->Pipes[i];
      pipe.MaximumPacketSize = endpoint.wMaxPacketSize;
      pipe.EndpointAddress = endpoint.bEndpointAddress;
      pipe.Interval = endpoint.bInterval;
      pipe.PipeType = static_cast<USBD_PIPE_TYPE>(endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK);
      const ULONG_PTR handle = hub.nextToken++;
      pipe.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(handle);
      // MaximumTransferSize is the driver's input, kept as the limit BulkOrInterruptTransfer
      // enforces.
      pipes.push_back({handle, endpoint.bEndpointAddress, pipe.PipeType, pipe.MaximumTransferSize});
    }
    place += information->Length;
  }
  if (!device.standardRequest({0x00, 9, configuration->bConfigurationValue, 0, 0}, ignored))
    return FailUrb(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  {
    std::lock_guard lock(hub.mutex);
    // Handles of the former configuration stop being found from here on.
    extension.port->pipes = std::move(pipes);
    select.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(hub.nextToken++);
  }
  return SucceedUrb(irp, urb);
}

// ---- the other URBs ----

NTSTATUS GetDescriptor(PIRP irp, PURB urb, usb::Function& device) {
  auto& request = urb->UrbControlDescriptorRequest;
  if (request.TransferBufferLength && !request.TransferBuffer)
    return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
  // Request 6 is GET_DESCRIPTOR, with the type in the high byte of the value: type 3, index 2
  // gives 0x0302. The setup length has 16 bits, so a larger buffer is asked for as 0xFFFF.
  const usb::SetupPacket setup{0x80, 6, static_cast<USHORT>(request.DescriptorType << 8 | request.Index),
                               request.LanguageId,
                               static_cast<USHORT>(std::min<ULONG>(request.TransferBufferLength, 0xFFFF))};
  std::vector<UCHAR> data;
  if (!device.standardRequest(setup, data)) return FailUrb(irp, urb, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  // A device may answer with more than was asked; the copy stops at the driver's buffer. The URB
  // then reports the count actually received.
  const ULONG received = std::min<ULONG>(static_cast<ULONG>(data.size()), request.TransferBufferLength);
  if (received) std::memcpy(request.TransferBuffer, data.data(), received);
  request.TransferBufferLength = received;
  return SucceedUrb(irp, urb);
}

// Sorts a URB by its function and, for bulk or interrupt, by the pipe its handle names. `pipe` is
// filled in that case alone. It is a copy made under the lock, so a configuration change cannot
// invalidate it during the request. A stale handle and an unknown function both give nullopt; the
// caller tells them apart by the function.
std::optional<UrbKind> KindOf(PdoExtension& extension, PURB urb, UsbPipe& pipe) {
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
      return UrbKind::GetDescriptor;
    case URB_FUNCTION_SELECT_CONFIGURATION:
      return UrbKind::SelectConfiguration;
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
      return UrbKind::Control;
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
      const auto handle = reinterpret_cast<ULONG_PTR>(urb->UrbBulkOrInterruptTransfer.PipeHandle);
      std::lock_guard lock(extension.hub->mutex);
      const auto& pipes = extension.port->pipes;
      auto found = std::find_if(pipes.begin(), pipes.end(), [&](const UsbPipe& p) { return p.handle == handle; });
      if (found == pipes.end()) return std::nullopt;
      pipe = *found;
      if (pipe.type == UsbdPipeTypeInterrupt) return UrbKind::Interrupt;
      // The direction is the top bit of the endpoint address: 0x81 is BulkIn, 0x02 is BulkOut.
      return (pipe.endpoint & USB_ENDPOINT_DIRECTION_MASK) ? UrbKind::BulkIn : UrbKind::BulkOut;
    }
    default:
      return std::nullopt;
  }
}

// The least length at which the fields read for this function are present. Selecting a
// configuration needs no interface entry, since unconfiguring has none. An unknown function is
// measured like a control request, so a short one fails for its length before its function is
// judged.
std::size_t MinimumLength(USHORT function) {
  switch (function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
      return sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
    case URB_FUNCTION_SELECT_CONFIGURATION:
      return offsetof(URB_SELECT_CONFIGURATION, Interface);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      return sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
    default:
      return sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  }
}

NTSTATUS ControlTransfer(PIRP irp, PURB urb, const std::shared_ptr<usb::Function>& device) {
  auto& control = urb->UrbControlVendorClassRequest;
  const USHORT function = urb->UrbHeader.Function;
  const bool in = control.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
  // Builds the setup packet's request type: class 0x20 or vendor 0x40, recipient 0 for the device
  // or 1 for an interface, and 0x80 for input. A class request reading from an interface gives
  // 0x80 | 0x20 | 1 = 0xA1.
  const UCHAR type = (function == URB_FUNCTION_CLASS_DEVICE || function == URB_FUNCTION_CLASS_INTERFACE) ? 0x20 : 0x40;
  const UCHAR recipient = (function == URB_FUNCTION_CLASS_INTERFACE || function == URB_FUNCTION_VENDOR_INTERFACE) ? 1 : 0;
  // A length beyond the setup packet's 16 bits is refused, not shortened as for descriptors. A
  // null buffer is fine for a request without data.
  if ((control.TransferBufferLength && !control.TransferBuffer) || control.TransferBufferLength > 0xFFFF)
    return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
  const usb::SetupPacket setup{static_cast<UCHAR>((in ? 0x80 : 0) | type | recipient | control.RequestTypeReservedBits),
                               control.Request, control.Value, control.Index,
                               static_cast<USHORT>(control.TransferBufferLength)};
  return StartTransfer(irp, urb, device, UrbKind::Control, 0, control.TransferFlags & USBD_SHORT_TRANSFER_OK, setup,
                       control.TransferBuffer, control.TransferBufferLength);
}

NTSTATUS BulkOrInterruptTransfer(PIRP irp, PURB urb, const std::shared_ptr<usb::Function>& device, UrbKind kind,
                                 const UsbPipe& pipe) {
  auto& transfer = urb->UrbBulkOrInterruptTransfer;
  const bool in = transfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
  // The URB's direction flag must agree with the endpoint's, and a transfer of exactly the pipe's
  // maximum is still allowed.
  if (in != bool(pipe.endpoint & USB_ENDPOINT_DIRECTION_MASK) || transfer.TransferBufferLength > pipe.maximumTransferSize ||
      (transfer.TransferBufferLength && !transfer.TransferBuffer))
    return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
  return StartTransfer(irp, urb, device, kind, pipe.endpoint, transfer.TransferFlags & USBD_SHORT_TRANSFER_OK, {},
                       transfer.TransferBuffer, transfer.TransferBufferLength);
}

}  // namespace

NTSTATUS HubSubmitUrb(PDEVICE_OBJECT pdo, PIRP irp) {
  PdoExtension& extension = PdoOf(pdo);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // The control code is checked first, because the stack argument is a URB pointer only for this
  // code.
  if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB)
    return FailUrb(irp, nullptr, STATUS_INVALID_DEVICE_REQUEST, USBD_STATUS_SUCCESS);
  auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
  if (!urb) return FailUrb(irp, nullptr, STATUS_INVALID_PARAMETER, USBD_STATUS_SUCCESS);
  // The reference is taken under the lock and keeps the device alive for the whole call, even if
  // it is unplugged meanwhile.
  std::shared_ptr<usb::Function> device;
  {
    std::lock_guard lock(extension.hub->mutex);
    device = extension.port->device;
  }
  if (!device) return FailUrb(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
  // Must come before KindOf, which reads the pipe handle of a bulk or interrupt URB.
  if (urb->UrbHeader.Length < MinimumLength(urb->UrbHeader.Function))
    return FailUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
  UsbPipe pipe{};
  const auto kind = KindOf(extension, urb, pipe);
  if (!kind) {
    const bool transfer = urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    return FailUrb(irp, urb, STATUS_INVALID_PARAMETER,
                   transfer ? USBD_STATUS_INVALID_PIPE_HANDLE : USBD_STATUS_INVALID_URB_FUNCTION);
  }
  // The device may name a failure for this kind of URB. It is asked once the function and pipe are
  // known to be valid, and the URB then fails without being carried out.
  if (const auto failure = device->takeFailure(*kind)) return FailUrb(irp, urb, *failure, USBD_STATUS_REQUEST_FAILED);
  switch (*kind) {
    case UrbKind::GetDescriptor:
      return GetDescriptor(irp, urb, *device);
    case UrbKind::SelectConfiguration:
      return SelectConfiguration(extension, irp, urb, *device);
    case UrbKind::Control:
      return ControlTransfer(irp, urb, device);
    default:
      return BulkOrInterruptTransfer(irp, urb, device, *kind, pipe);
  }
}

}  // namespace kernel::detail

namespace kernel::usb {

// False means the IRP was cancelled before the routine could be taken by the canceller: HubCancel
// will not run, and the caller must finish the transfer itself.
bool Transfer::armCancel() {
  armed_ = true;
  IoSetCancelRoutine(irp_, detail::HubCancel);
  // The routine is set before the flag is read; the other order would miss a cancel falling
  // between the two. If the flag is set but the routine is already gone, the canceller has it and
  // HubCancel will run, so the transfer stays armed.
  if (__atomic_load_n(&irp_->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(irp_, nullptr)) {
    armed_ = false;
    return false;
  }
  return true;
}

void Transfer::disarmCancel() {
  if (!armed_) return;
  armed_ = false;
  // A null result means a canceller took the routine and may still be using the transfer, so
  // `finish` has to wait for it.
  if (!IoSetCancelRoutine(irp_, nullptr)) cancelBarrier_ = true;
}

// Ends the transfer and frees it, so it may be called once, by whoever took the transfer from the
// device: the device itself or HubCancel.
void Transfer::finish(NTSTATUS status, USBD_STATUS usbdStatus) {
  if (cancelBarrier_) {
    KIRQL irql;
    // HubCancel holds this lock while it uses the transfer, so getting it once shows that
    // HubCancel is done with it.
    IoAcquireCancelSpinLock(&irql);
    IoReleaseCancelSpinLock(irql);
  }
  // The finishing thread may not be running for the transfer's machine, and the IRP must be
  // completed there.
  win32::MachineScope scope(*machine_);
  if (kind == UrbKind::Control)
    urb_->UrbControlVendorClassRequest.TransferBufferLength = moved;
  else
    urb_->UrbBulkOrInterruptTransfer.TransferBufferLength = moved;
  urb_->UrbHeader.Status = usbdStatus;
  // Kept in a local because the transfer is deleted before completion. That order also releases
  // the device reference before the driver's completion routine runs.
  PIRP irp = irp_;
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  delete this;
  detail::CompleteAtDispatch(irp);
}

}  // namespace kernel::usb
