// The simple dispatch routines. Reads, writes and device controls from user mode are refused until
// the cable's user-mode interface exists.
#include "cable_device.h"

namespace nvkusb {

NTSTATUS UsbDispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return CompleteRequest(irp, STATUS_SUCCESS); }

NTSTATUS UsbDispatchReadWrite(PDEVICE_OBJECT, PIRP irp) { return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST); }

NTSTATUS UsbDispatchIoctl(PDEVICE_OBJECT, PIRP irp) { return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST); }

NTSTATUS UsbDispatchSystemControl(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ExtensionOf(device)->LowerDeviceObject, irp);
}

}  // namespace nvkusb
