// The list of cable units and the whole-adapter helpers the halt uses. The list, the reference counts
// and the terminated and connected flags change under the unit-list spin lock.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

class UnitListLock {
 public:
  explicit UnitListLock(HHBAdapter* adapter) : lock_(&adapter->UnitListLock) { NdisAcquireSpinLock(lock_); }
  ~UnitListLock() { NdisReleaseSpinLock(lock_); }
  UnitListLock(const UnitListLock&) = delete;
  UnitListLock& operator=(const UnitListLock&) = delete;

 private:
  PNDIS_SPIN_LOCK lock_;
};

// Under the lock: the first unit from `unit` on that is not terminated, its count raised.
UsbUnit* ReferenceLive(UsbUnit* unit) {
  while (unit && unit->Terminated) unit = unit->Next;
  if (unit) ++unit->ReferenceCount;
  return unit;
}

}  // namespace

void InsertUsbUnit(HHBAdapter* adapter, UsbUnit* unit) {
  UnitListLock lock(adapter);
  unit->Next = adapter->UnitListHead;
  adapter->UnitListHead = unit;
}

void RemoveUsbUnit(HHBAdapter* adapter, UsbUnit* unit) {
  {
    UnitListLock lock(adapter);
    UsbUnit** link = &adapter->UnitListHead;
    while (*link && *link != unit) link = &(*link)->Next;
    if (*link) *link = unit->Next;
    // With the unlinking: a Deregister waiting for the unit to go lets the USB driver delete the
    // device at once, and the device must have no reference of ours left then.
    ObDereferenceObject(unit->Cable);
  }
  if (ReceiveArea* area = unit->ReceiveBuffer) {
    // A relay of its last block that outlived its wait may still read it: the last hold frees it then.
    NdisAcquireSpinLock(&adapter->HoldLock);
    const bool held = area->Hold.Holds != 0;
    area->Hold.Detached = 1;
    NdisReleaseSpinLock(&adapter->HoldLock);
    if (!held) NdisFreeMemory(area, sizeof(ReceiveArea), 0);
  }
  NdisFreeMemory(unit, sizeof(UsbUnit), 0);
}

UsbUnit* GetFirstUsbUnit(HHBAdapter* adapter) {
  UnitListLock lock(adapter);
  return ReferenceLive(adapter->UnitListHead);
}

UsbUnit* GetNextUsbUnit(UsbUnit* unit, BOOLEAN release) {
  UnitListLock lock(unit->Owner);
  if (release) --unit->ReferenceCount;
  return ReferenceLive(unit->Next);
}

void ReleaseUsbUnit(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  --unit->ReferenceCount;
}

LONG GetReferenceCount(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  return unit->ReferenceCount;
}

UCHAR UsbUnitTerminated(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  return unit->Terminated;
}

void SetUsbUnitTerminated(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  unit->Connected = 0;
  unit->Terminated = 1;
}

bool BeginUnitRead(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  if (unit->Terminated) return false;
  unit->Reading = 1;
  return true;
}

void EndUnitRead(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  unit->Reading = 0;
}

UCHAR UnitReading(UsbUnit* unit) {
  UnitListLock lock(unit->Owner);
  return unit->Reading;
}

UCHAR CheckMediaConnected(HHBAdapter* adapter) {
  UnitListLock lock(adapter);
  for (UsbUnit* unit = adapter->UnitListHead; unit; unit = unit->Next)
    if (unit->Connected && !unit->Terminated) return 1;
  return 0;
}

LONG CancelAllIoReqeuests(HHBAdapter* adapter) {
  LONG result = 1;
  for (UsbUnit* unit = GetFirstUsbUnit(adapter); unit; unit = GetNextUsbUnit(unit, TRUE)) {
    const LONG answer = adapter->UsbOperations.Operations.UsbCancelIo(unit->Cable, 0);
    if (answer == -1) {  // the system is shutting down
      ReleaseUsbUnit(unit);
      return -1;
    }
    if (answer != 1) result = answer;
  }
  return result;
}

void SuspendUsbDevice(HHBAdapter* adapter) {
  for (UsbUnit* unit = GetFirstUsbUnit(adapter); unit; unit = GetNextUsbUnit(unit, TRUE))
    adapter->UsbOperations.Operations.UsbQueueCable(unit->Cable);
}

void UsbStop(HHBAdapter* adapter) {
  UnitListLock lock(adapter);
  for (UsbUnit* unit = adapter->UnitListHead; unit; unit = unit->Next) {
    unit->Connected = 0;
    unit->Terminated = 1;
  }
}

}  // namespace netbulk
