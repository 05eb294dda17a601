// A cable's device object: "\Device\nvkusbN" with the link "\DosDevices\nvkusbN", N the first free
// number from 0 to 63, stacked on the cable's physical device.
#include "cable_device.h"

namespace nvkusb {
namespace {

constexpr int kMaxCables = 64;

// `prefix` followed by the decimal `number`, as a counted string over `buffer`.
UNICODE_STRING Numbered(WCHAR (&buffer)[32], std::u16string_view prefix, int number) {
  USHORT length = 0;
  for (char16_t unit : prefix) buffer[length++] = unit;
  if (number >= 10) buffer[length++] = static_cast<WCHAR>(u'0' + number / 10);
  buffer[length++] = static_cast<WCHAR>(u'0' + number % 10);
  buffer[length] = 0;
  return {static_cast<USHORT>(length * sizeof(WCHAR)), static_cast<USHORT>(sizeof buffer), buffer};
}

}  // namespace

NTSTATUS UsbAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
  if (!physicalDevice) return STATUS_NO_MORE_ENTRIES;
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  for (int number = 0; number < kMaxCables; ++number) {
    WCHAR deviceBuffer[32];
    UNICODE_STRING deviceName = Numbered(deviceBuffer, u"\\Device\\nvkusb", number);
    PDEVICE_OBJECT device = nullptr;
    // Administrators and the system only: the device's controls drive the cable raw.
    UNICODE_STRING security = RTL_CONSTANT_STRING(SDDL_DEVOBJ_SYS_ALL_ADM_ALL);
    status = IoCreateDeviceSecure(driver, sizeof(CableExtension), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                  &security, &device);
    if (!NT_SUCCESS(status)) continue;
    device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    CableExtension* cable = ExtensionOf(device);
    UNICODE_STRING linkName = Numbered(cable->SymbolicLinkName, u"\\DosDevices\\nvkusb", number);
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) {
      IoDeleteDevice(device);
      return status;
    }
    cable->SymbolicLinkLength = static_cast<USHORT>(linkName.Length / sizeof(WCHAR));
    cable->PhysicalDeviceObject = physicalDevice;
    InitializeCableExtension(cable);
    cable->LowerDeviceObject = IoAttachDeviceToDeviceStack(device, physicalDevice);
    if (!cable->LowerDeviceObject) {  // the stack is going away: no half-made cable is left behind
      IoDeleteSymbolicLink(&linkName);
      IoDeleteDevice(device);
      return STATUS_NO_SUCH_DEVICE;
    }
    return STATUS_SUCCESS;
  }
  return status;
}

}  // namespace nvkusb
