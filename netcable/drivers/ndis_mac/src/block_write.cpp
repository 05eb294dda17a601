// Writing a block to one cable, shared by the send thread and the relays of the receive threads, and
// what a failed or timed-out write does to the cable.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

constexpr ULONG kSystemWorking = 1;
constexpr ULONG kDevicePowerState = 1;
constexpr ULONG kDeviceWorking = 1;  // D0

void TakeAreaHold(HHBAdapter* adapter, AreaHold* hold) {
  NdisAcquireSpinLock(&adapter->HoldLock);
  ++hold->Holds;
  NdisReleaseSpinLock(&adapter->HoldLock);
}

// The write outlived its wait and still reads `hold`'s area: a waiter sees it end and reconnects the
// cable. True when the waiter took the caller's reference to the unit.
bool HandOffTimedOutWrite(UsbUnit* unit, AreaHold* hold) {
  HHBAdapter* adapter = unit->Owner;
  TakeAreaHold(adapter, hold);
  unit->WriteHold = hold;
  if (StartCountedThread(adapter, WaitSendBlockThread, unit)) return true;
  // Without a waiter the write is ended here: the cable is given up and the write cancelled.
  TerminateUnit(unit);
  KeWaitForSingleObject(&unit->BulkWait.Event, Executive, KernelMode, FALSE, nullptr);
  if (unit->BulkWait.PendingUrb) ExFreePool(unit->BulkWait.PendingUrb);
  unit->BulkWait.PendingUrb = nullptr;
  unit->WriteHold = nullptr;
  ReleaseAreaHold(adapter, hold);
  return false;
}

}  // namespace

void ReleaseAreaHold(HHBAdapter* adapter, AreaHold* hold) {
  NdisAcquireSpinLock(&adapter->HoldLock);
  const bool freeArea = --hold->Holds == 0 && hold->Detached;
  NdisReleaseSpinLock(&adapter->HoldLock);
  if (freeArea) NdisFreeMemory(hold, sizeof(ReceiveArea), 0);  // only receive areas are detached
  KeSetEvent(&adapter->AreaFreed, 0, FALSE);
}

bool AreaHeld(HHBAdapter* adapter, AreaHold* hold) {
  NdisAcquireSpinLock(&adapter->HoldLock);
  const bool held = hold->Holds != 0;
  NdisReleaseSpinLock(&adapter->HoldLock);
  return held;
}

WriteResult WriteBlock(UsbUnit* unit, AreaHold* hold, PUCHAR data, ULONG length, bool* referenceHandedOff) {
  HHBAdapter* adapter = unit->Owner;
  const UsbOperations& usb = adapter->UsbOperations.Operations;
  *referenceHandedOff = false;
  LockMutex(unit->WriteMutex);
  if (!UsbUnitConnected(unit)) {
    UnlockMutex(unit->WriteMutex);
    return WriteResult::Skipped;
  }
  ULONG written = length;
  const NTSTATUS status = usb.UsbBulkWrite(unit->Cable, data, &written, &unit->BulkWait);
  // Released before any failure handling: that sets the LED, which takes the control mutex first.
  UnlockMutex(unit->WriteMutex);
  if (status == STATUS_SUCCESS) {
    InterlockedExchange(&unit->Activity, 1);
    return WriteResult::Delivered;
  }

  SetUsbUnitConnected(unit, 0);
  if (status != STATUS_TIMEOUT) {
    // A cable powered down with its PC fails every transfer; it is kept (only disconnected), so that
    // the halt that follows hands it back for the next initialisation.
    if (!UsbUnitTerminated(unit) && usb.UsbGetPowerState(unit->Cable, kDevicePowerState) == kDeviceWorking)
      TerminateUnit(unit);
    return WriteResult::Failed;
  }
  // Timed out: the write goes on reading the area until it ends, whatever the system state.
  const bool working = usb.UsbGetPowerState(unit->Cable, 0) == kSystemWorking;
  if (working && !UsbUnitTerminated(unit)) {
    if (!CheckMediaConnected(adapter)) IndicateStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    LedNotLinked(unit);
  }
  *referenceHandedOff = HandOffTimedOutWrite(unit, hold);
  return WriteResult::Failed;
}

void WaitSendBlockThread(PVOID context) {
  auto* unit = static_cast<UsbUnit*>(context);
  HHBAdapter* adapter = unit->Owner;
  KeWaitForSingleObject(&unit->BulkWait.Event, Executive, KernelMode, FALSE, nullptr);
  if (unit->BulkWait.PendingUrb) ExFreePool(unit->BulkWait.PendingUrb);
  unit->BulkWait.PendingUrb = nullptr;
  AreaHold* hold = unit->WriteHold;
  unit->WriteHold = nullptr;
  ReleaseAreaHold(adapter, hold);
  // A unit given up or an adapter halting meanwhile stays disconnected, and nobody is told.
  if (!UsbUnitTerminated(unit) && !AdapterHalting(adapter)) {
    SetUsbUnitConnected(unit, 1);
    IndicateStatus(adapter, NDIS_STATUS_MEDIA_CONNECT);
    LedOffAfterLink(unit);
  }
  ReleaseUsbUnit(unit);
  CountThreadOut(adapter);
}

}  // namespace netbulk
