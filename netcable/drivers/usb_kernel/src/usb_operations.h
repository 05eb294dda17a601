// The eight USB operations the miniport calls through slots 0 to 7 of its table.
#pragma once

#include "nvexport/records.h"

namespace nvkusb {

// Writes the eight operations into slots 0 to 7, in slot order.
void FillUsbOperations(UsbOperationTable* table);

NTSTATUS NTAPI UsbBulkWrite(CableDevice cable, PVOID buffer, PULONG length, BulkWaitRecord* wait);
NTSTATUS NTAPI UsbBulkRead(CableDevice cable, PVOID buffer, PULONG length);
NTSTATUS NTAPI UsbClassRequest(CableDevice cable, UsbSetupPacket* setup, PULONG length);
NTSTATUS NTAPI UsbInterruptRead(CableDevice cable, PVOID buffer, PULONG length);
ULONG NTAPI UsbGetDeviceRevision(CableDevice cable);
LONG NTAPI UsbCancelIo(CableDevice cable, ULONG kind);
void NTAPI UsbQueueCable(CableDevice cable);  // usb_queue.cpp
ULONG NTAPI UsbGetPowerState(CableDevice cable, ULONG which);

}  // namespace nvkusb
