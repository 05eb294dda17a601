// The simple dispatch routines (reads, writes and device controls: user_interface.cpp).
#include "cable_device.h"

namespace nvkusb {

NTSTATUS UsbDispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return CompleteRequest(irp, STATUS_SUCCESS); }

NTSTATUS UsbDispatchSystemControl(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ExtensionOf(device)->LowerDeviceObject, irp);
}

}  // namespace nvkusb
