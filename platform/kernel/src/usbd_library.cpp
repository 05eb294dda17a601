// The URB builders and the bus library's configuration-request builder.
#include <cstring>

#include "kernel/pool.h"
#include "kernel/usb.h"

namespace {

constexpr ULONG kUsbdTag = PoolTag("USBD");

// Clears `length` bytes, so the caller's memory must be that large and the header must precede the
// builder's other fields. What a builder does not set stays zero.
void Header(PURB urb, USHORT length, USHORT function) {
  std::memset(urb, 0, length);
  urb->UrbHeader.Length = length;
  urb->UrbHeader.Function = function;
}

}  // namespace

// The hub overwrites the buffer length with the count received, so a URB used again has to be
// built again or have its length restored.
void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index, USHORT languageId,
                                  PVOID transferBuffer, PVOID transferBufferMdl, ULONG transferBufferLength,
                                  PURB link) {
  Header(urb, length, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
  auto& request = urb->UrbControlDescriptorRequest;
  request.TransferBufferLength = transferBufferLength;
  request.TransferBuffer = transferBuffer;
  request.TransferBufferMDL = transferBufferMdl;
  request.UrbLink = link;
  request.Index = index;
  request.DescriptorType = descriptorType;
  request.LanguageId = languageId;
}

// The direction in `transferFlags` must match the pipe's endpoint, or the hub refuses the URB.
void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipeHandle, PVOID transferBuffer,
                                            PVOID transferBufferMdl, ULONG transferBufferLength, ULONG transferFlags,
                                            PURB link) {
  Header(urb, length, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
  auto& transfer = urb->UrbBulkOrInterruptTransfer;
  transfer.PipeHandle = pipeHandle;
  transfer.TransferFlags = transferFlags;
  transfer.TransferBufferLength = transferBufferLength;
  transfer.TransferBuffer = transferBuffer;
  transfer.TransferBufferMDL = transferBufferMdl;
  transfer.UrbLink = link;
}

// The function is a parameter because class and vendor requests, to a device or an interface,
// share this layout. The reserved bits are merged into the setup packet's request type by the hub.
void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags, UCHAR reservedBits,
                           UCHAR request, USHORT value, USHORT index, PVOID transferBuffer, PVOID transferBufferMdl,
                           ULONG transferBufferLength, PURB link) {
  Header(urb, length, function);
  auto& control = urb->UrbControlVendorClassRequest;
  control.TransferFlags = transferFlags;
  control.TransferBufferLength = transferBufferLength;
  control.TransferBuffer = transferBuffer;
  control.TransferBufferMDL = transferBufferMdl;
  control.UrbLink = link;
  control.RequestTypeReservedBits = reservedBits;
  control.Request = request;
  control.Value = value;
  control.Index = index;
}

// A null descriptor makes a request to unconfigure the device. Interface entries, if wanted, are
// filled in afterwards.
void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length, PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor) {
  Header(urb, length, URB_FUNCTION_SELECT_CONFIGURATION);
  urb->UrbSelectConfiguration.ConfigurationDescriptor = configurationDescriptor;
}

// The list ends at the entry whose InterfaceDescriptor is null. Each entry gets a pointer into the
// URB, valid as long as the URB is. The URB is pool memory that the caller must free; null means
// it would be too large or the pool gave none.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList) {
  std::size_t size = offsetof(URB_SELECT_CONFIGURATION, Interface);
  for (auto* entry = interfaceList; entry->InterfaceDescriptor; ++entry)
    size += UsbdInterfaceInformationSize(entry->InterfaceDescriptor->bNumEndpoints);
  // A short list still gets a URB of the full structure's size.
  if (size < sizeof(URB_SELECT_CONFIGURATION)) size = sizeof(URB_SELECT_CONFIGURATION);
  // The URB's length field has 16 bits: 0x10010 would be stored as 0x0010.
  if (size > 0xFFFF) return nullptr;
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kUsbdTag));
  if (!urb) return nullptr;
  UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(size), configurationDescriptor);
  auto* place = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
  // This pass must use the same size per interface as the first, or the entries would run past the
  // allocation.
  for (auto* entry = interfaceList; entry->InterfaceDescriptor; ++entry) {
    const PUSB_INTERFACE_DESCRIPTOR descriptor = entry->InterfaceDescriptor;
    auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(place);
    const std::size_t length = UsbdInterfaceInformationSize(descriptor->bNumEndpoints);
    information->Length = static_cast<USHORT>(length);
    information->InterfaceNumber = descriptor->bInterfaceNumber;
    information->AlternateSetting = descriptor->bAlternateSetting;
    information->NumberOfPipes = descriptor->bNumEndpoints;
    // The hub takes this value as the pipe's transfer limit. Left at zero, it would make the hub
    // refuse transfers that carry data. A driver can change it before submitting the URB.
    for (ULONG pipe = 0; pipe < descriptor->bNumEndpoints; ++pipe)
      information->Pipes[pipe].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    entry->Interface = information;
    place += length;
  }
  return urb;
}
