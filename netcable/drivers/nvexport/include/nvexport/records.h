// The records that pass between the cable's USB function driver and the miniport, and the routine
// types of everything one calls in the other. Neither driver imports the other: they meet through the
// two records NVEXPORT.SYS keeps (the miniport's Register/Deregister pair, the USB driver's
// CleanUsbQueue) and through the tables passed by pointer.
#pragma once

#include <cstddef>

#include "kernel/kernel.h"

// The cable's identity on both sides: the USB driver's device object for it. The miniport compares
// it by value and never looks inside.
using CableDevice = PDEVICE_OBJECT;

constexpr const char* kNvexportModule = "NVEXPORT.SYS";

// The setup packet of a class request to the cable's interface.
struct UsbSetupPacket {
  UCHAR bmRequestType;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
};
static_assert(sizeof(UsbSetupPacket) == 8);

// Lent by the miniport to a bulk write, so that a write that outlives its wait can be waited for later.
struct BulkWaitRecord {
  KEVENT Event;
  IO_STATUS_BLOCK IoStatus;
  PVOID PendingUrb;
};

struct UsbOperationTable;

// Slots 0 to 7: the USB operations, always with the cable first.
using UsbBulkWriteRoutine = NTSTATUS NTAPI(CableDevice cable, PVOID buffer, PULONG length, BulkWaitRecord* wait);
using UsbBulkReadRoutine = NTSTATUS NTAPI(CableDevice cable, PVOID buffer, PULONG length);
using UsbClassRequestRoutine = NTSTATUS NTAPI(CableDevice cable, UsbSetupPacket* setup, PULONG length);
using UsbInterruptReadRoutine = NTSTATUS NTAPI(CableDevice cable, PVOID buffer, PULONG length);
using UsbGetDeviceRevisionRoutine = ULONG NTAPI(CableDevice cable);
using UsbCancelIoRoutine = LONG NTAPI(CableDevice cable, ULONG kind);
using UsbQueueCableRoutine = void NTAPI(CableDevice cable);
using UsbGetPowerStateRoutine = ULONG NTAPI(CableDevice cable, ULONG which);
// Slots 8 and 9, and the pair the miniport publishes.
using NetbulkRegisterRoutine = void NTAPI(CableDevice cable, UsbOperationTable* table);
using NetbulkDeregisterRoutine = void NTAPI(CableDevice cable);
// What the USB driver publishes.
using CleanUsbQueueRoutine = void NTAPI(UsbOperationTable* table);

// Slots 0 to 7, written by the USB driver in this order.
struct UsbOperations {
  UsbBulkWriteRoutine* UsbBulkWrite;
  UsbBulkReadRoutine* UsbBulkRead;
  UsbClassRequestRoutine* UsbClassRequest;
  UsbInterruptReadRoutine* UsbInterruptRead;
  UsbGetDeviceRevisionRoutine* UsbGetDeviceRevision;
  UsbCancelIoRoutine* UsbCancelIo;
  UsbQueueCableRoutine* UsbQueueCable;
  UsbGetPowerStateRoutine* UsbGetPowerState;
};

// Ten slots. Whoever receives a table in a call to Register may read slots 0 to 7 only, during the
// call; slot 8 is read only by CleanUsbQueue, from the miniport's own table.
struct UsbOperationTable {
  UsbOperations Operations;
  NetbulkRegisterRoutine* Register;
  NetbulkDeregisterRoutine* Deregister;
};
static_assert(offsetof(UsbOperationTable, Register) == 8 * sizeof(void*));
static_assert(sizeof(UsbOperationTable) == 10 * sizeof(void*));

struct NdisMCallBack {
  NetbulkRegisterRoutine* Register;
  NetbulkDeregisterRoutine* Deregister;
};

struct UsbFuncPtr {
  CleanUsbQueueRoutine* CleanUsbQueue;
};

// The six exports of NVEXPORT.SYS.
using SetNdisMCallBackRoutine = void NTAPI(NdisMCallBack* callBack);
using GetNdisMCallBackRoutine = NdisMCallBack* NTAPI(NdisMCallBack* callBack);
using ResetNdisMCallBackRoutine = void NTAPI();
using SetUsbFuncPtrRoutine = void NTAPI(UsbFuncPtr* funcPtr);
using GetUsbFuncPtrRoutine = UsbFuncPtr* NTAPI(UsbFuncPtr* funcPtr);
using ResetUsbFuncPtrRoutine = void NTAPI();
