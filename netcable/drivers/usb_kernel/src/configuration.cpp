// Start and stop of the device: descriptors, the configuration and the pipe table.
//
// Descriptors come from the device and are checked before use: a short read, a configuration shorter
// than its own 9 bytes, an empty descriptor or one running past the bytes received fails the start.
#include "cable_device.h"
#include "urb_submit.h"

namespace nvkusb {
namespace {

// Set on bulk pipes by SelectConfiguration and used as the chunk size by TransferChunks: 150,000
// bytes go out as 65,536, 65,536 and 18,928.
constexpr ULONG kBulkMaximumTransferSize = 0x10000;
constexpr UCHAR kBulkAttributes = 2;

// `*received` is zero on failure and never exceeds `length`, so callers detect a short read by
// comparing it with the size they asked for.
NTSTATUS ReadDescriptor(CableExtension* cable, UCHAR type, PVOID buffer, ULONG length, ULONG* received) {
  *received = 0;
  PURB urb = AllocateUrb();
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildGetDescriptorRequest(urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), type, 0, 0, buffer, nullptr, length,
                               nullptr);
  const NTSTATUS status = SubmitUrb(cable, urb, kUntrackedUrb);
  if (NT_SUCCESS(status)) {
    const ULONG got = urb->UrbControlDescriptorRequest.TransferBufferLength;
    *received = got < length ? got : length;
  }
  FreeUrb(urb);
  return status;
}

// Walks the whole configuration by each descriptor's length and type and caches the configuration,
// its first interface and that interface's endpoints (the first kMaxEndpoints of them). `interface`
// receives the interface's place in `bytes`.
NTSTATUS ParseConfiguration(CableExtension* cable, const UCHAR* bytes, ULONG total, ULONG* interface) {
  // Every later step relies on a full 9-byte header at offset 0; the loop below then steps over it
  // like any other descriptor.
  if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR) || bytes[0] < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      bytes[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE)
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  bool found = false;
  USB_INTERFACE_DESCRIPTOR interfaceDescriptor{};
  ULONG endpoints = 0;
  // With a 9-byte configuration, a 9-byte interface and three 7-byte endpoints, `total` is 39 and
  // the offsets visited are 0, 9, 18, 25 and 32.
  for (ULONG offset = 0; offset < total;) {
    if (total - offset < 2) return STATUS_DEVICE_CONFIGURATION_ERROR;
    const UCHAR length = bytes[offset];
    const UCHAR type = bytes[offset + 1];
    // A length of 0 would keep the loop on the same descriptor forever. The subtraction cannot
    // wrap, because `offset` is below `total` here.
    if (length < 2 || length > total - offset) return STATUS_DEVICE_CONFIGURATION_ERROR;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
      if (found) break;  // the next interface: ours is complete
      if (length < sizeof(USB_INTERFACE_DESCRIPTOR)) return STATUS_DEVICE_CONFIGURATION_ERROR;
      RtlCopyMemory(&interfaceDescriptor, bytes + offset, sizeof interfaceDescriptor);
      *interface = offset;
      found = true;
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && found && endpoints < interfaceDescriptor.bNumEndpoints) {
      if (length < sizeof(USB_ENDPOINT_DESCRIPTOR)) return STATUS_DEVICE_CONFIGURATION_ERROR;
      // Endpoints past the table are counted but not stored, so an interface declaring six still
      // passes the check after the loop with four cached.
      if (endpoints < kMaxEndpoints)
        RtlCopyMemory(&cable->EndpointDescriptors[endpoints], bytes + offset, sizeof(USB_ENDPOINT_DESCRIPTOR));
      ++endpoints;
    }
    offset += length;
  }
  // Fewer endpoints than the interface declares is an error. The cached configuration and
  // interface descriptors are written only after this check; endpoint entries may already have
  // changed by then.
  if (!found || endpoints < interfaceDescriptor.bNumEndpoints) return STATUS_DEVICE_CONFIGURATION_ERROR;
  RtlCopyMemory(&cable->ConfigurationDescriptor, bytes, sizeof(USB_CONFIGURATION_DESCRIPTOR));
  cable->InterfaceDescriptor = interfaceDescriptor;
  return STATUS_SUCCESS;
}

// `bytes` must stay allocated throughout, since the list points into it. Creating the request
// replaces list[0].Interface with a pointer to the interface information inside the URB, which
// carries the pipe limits down and the pipe handles back.
NTSTATUS SelectConfiguration(CableExtension* cable, UCHAR* bytes, ULONG interface) {
  USBD_INTERFACE_LIST_ENTRY list[2] = {{reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(bytes + interface), nullptr},
                                       {nullptr, nullptr}};
  PURB urb = USBD_CreateConfigurationRequestEx(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes), list);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  PUSBD_INTERFACE_INFORMATION information = list[0].Interface;
  // The transfer limits are input to the request, so they are set before it is submitted. Pipe n
  // corresponds to cached endpoint n, as both follow descriptor order.
  for (ULONG pipe = 0; pipe < information->NumberOfPipes && pipe < kMaxEndpoints; ++pipe)
    if (cable->EndpointDescriptors[pipe].bmAttributes == kBulkAttributes)
      information->Pipes[pipe].MaximumTransferSize = kBulkMaximumTransferSize;
  const NTSTATUS status = SubmitUrb(cable, urb, kUntrackedUrb);
  if (NT_SUCCESS(status)) {
    cable->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    ULONG pipes = information->NumberOfPipes < kMaxEndpoints ? information->NumberOfPipes : kMaxEndpoints;
    // Copied out before the URB is freed, because `information` points into it.
    for (ULONG pipe = 0; pipe < pipes; ++pipe) cable->PipeTable[pipe] = information->Pipes[pipe];
    cable->NumberOfEndpoints = pipes;
  }
  // This URB was allocated from pool by USBD_CreateConfigurationRequestEx, not by AllocateUrb, so
  // it does not go through FreeUrb.
  ExFreePool(urb);
  return status;
}

// Reads twice: the 9-byte header first, only to learn wTotalLength, then the whole configuration
// into a buffer of that size. Once the buffer exists, each step runs only if the previous one
// succeeded, and all paths reach the single free.
NTSTATUS ConfigureDevice(CableExtension* cable) {
  USB_CONFIGURATION_DESCRIPTOR head{};
  ULONG received = 0;
  NTSTATUS status = ReadDescriptor(cable, USB_CONFIGURATION_DESCRIPTOR_TYPE, &head, sizeof head, &received);
  if (!NT_SUCCESS(status)) return status;
  if (received < sizeof head || head.wTotalLength < sizeof head) return STATUS_DEVICE_CONFIGURATION_ERROR;
  const ULONG total = head.wTotalLength;
  auto* bytes = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, total, kUrbTag));
  if (!bytes) return STATUS_INSUFFICIENT_RESOURCES;
  status = ReadDescriptor(cable, USB_CONFIGURATION_DESCRIPTOR_TYPE, bytes, total, &received);
  if (NT_SUCCESS(status) && received < total) status = STATUS_DEVICE_CONFIGURATION_ERROR;
  ULONG interface = 0;
  if (NT_SUCCESS(status)) status = ParseConfiguration(cable, bytes, total, &interface);
  if (NT_SUCCESS(status)) status = SelectConfiguration(cable, bytes, interface);
  ExFreePoolWithTag(bytes, kUrbTag);
  return status;
}

}  // namespace

// Runs after the lower device has completed its own start, as URBs need a started stack. Both
// flags are cleared first so that a cable started again after a stop can be deconfigured again.
NTSTATUS StartDevice(PDEVICE_OBJECT device) {
  CableExtension* cable = ExtensionOf(device);
  StoreShared(cable->Deconfigured, FALSE);  // user-mode requests read it
  cable->Stopping = FALSE;
  USB_DEVICE_DESCRIPTOR descriptor{};
  ULONG received = 0;
  NTSTATUS status = ReadDescriptor(cable, USB_DEVICE_DESCRIPTOR_TYPE, &descriptor, sizeof descriptor, &received);
  if (!NT_SUCCESS(status)) return status;
  if (received < sizeof descriptor || descriptor.bLength < sizeof descriptor ||
      descriptor.bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE)
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  cable->DeviceDescriptor = descriptor;
  SetCreateFileName(cable, true);
  status = ConfigureDevice(cable);
  if (NT_SUCCESS(status)) device->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

// A plain stop sends the URB; a removal arrives through StopDevice with Stopping set and only
// records the state. The flag is set even when no URB could be allocated or the request failed, so
// there is no second attempt.
void DeconfigureDevice(CableExtension* cable) {
  if (cable->Deconfigured) return;
  if (!cable->Stopping) {
    if (PURB urb = AllocateUrb()) {
      UsbBuildSelectConfigurationRequest(urb, sizeof(URB_SELECT_CONFIGURATION), nullptr);
      SubmitUrb(cable, urb, kUntrackedUrb);
      FreeUrb(urb);
    }
  }
  StoreShared(cable->Deconfigured, TRUE);
}

// Stopping must be set before the call, since DeconfigureDevice tests it to decide whether to send
// anything.
void StopDevice(CableExtension* cable) {
  cable->Stopping = TRUE;
  DeconfigureDevice(cable);
  SetCreateFileName(cable, false);
}

UCHAR FindPipe(CableExtension* cable, USBD_PIPE_TYPE type, bool in) {
  const ULONG count = cable->NumberOfEndpoints < kMaxEndpoints ? cable->NumberOfEndpoints : kMaxEndpoints;
  for (ULONG index = 0; index < count; ++index) {
    const USBD_PIPE_INFORMATION& pipe = cable->PipeTable[index];
    if (pipe.PipeType != type) continue;
    // Bit 7 of the address gives the direction: 0x81 matches `in`, 0x02 does not. For other pipe
    // types `in` is ignored.
    if (type == UsbdPipeTypeBulk && bool(pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != in) continue;
    return static_cast<UCHAR>(index);
  }
  return kNoPipe;
}

}  // namespace nvkusb
