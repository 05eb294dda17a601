// The operations that need the bus (bulk, interrupt and class transfers, cancelling, the device
// revision and power state) answer STATUS_NOT_SUPPORTED (or nothing) until the device side exists.
#include "usb_operations.h"

namespace nvkusb {

NTSTATUS NTAPI UsbBulkWrite(CableDevice, PVOID, PULONG length, BulkWaitRecord*) {
  *length = 0;
  return STATUS_NOT_SUPPORTED;
}

NTSTATUS NTAPI UsbBulkRead(CableDevice, PVOID, PULONG length) {
  *length = 0;
  return STATUS_NOT_SUPPORTED;
}

NTSTATUS NTAPI UsbClassRequest(CableDevice, UsbSetupPacket*, PULONG) { return STATUS_NOT_SUPPORTED; }
NTSTATUS NTAPI UsbInterruptRead(CableDevice, PVOID, PULONG) { return STATUS_NOT_SUPPORTED; }
ULONG NTAPI UsbGetDeviceRevision(CableDevice) { return 0; }
LONG NTAPI UsbCancelIo(CableDevice, ULONG) { return 0; }
ULONG NTAPI UsbGetPowerState(CableDevice, ULONG which) { return which; }

void FillUsbOperations(UsbOperationTable* table) {
  table->Operations = {UsbBulkWrite,         UsbBulkRead, UsbClassRequest, UsbInterruptRead,
                       UsbGetDeviceRevision, UsbCancelIo, UsbQueueCable,   UsbGetPowerState};
}

}  // namespace nvkusb
