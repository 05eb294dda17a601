// The miniport's side of the crossing: cables registered by the USB driver wait in PendingCables
// until their unit is made.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

// Under PendingCablesMutex. Copied only when they differ: the cables' units read them without a lock,
// and every table the USB driver fills holds the same eight operations.
void CopyOperations(HHBAdapter* adapter, const UsbOperationTable* table) {
  if (RtlCompareMemory(&adapter->UsbOperations.Operations, &table->Operations, sizeof(UsbOperations)) !=
      sizeof(UsbOperations))
    adapter->UsbOperations.Operations = table->Operations;
}

// Whether any unit, live or ending, still holds `cable`.
bool CableHasUnit(HHBAdapter* adapter, CableDevice cable) {
  NdisAcquireSpinLock(&adapter->UnitListLock);
  bool found = false;
  for (UsbUnit* unit = adapter->UnitListHead; unit && !found; unit = unit->Next) found = unit->Cable == cable;
  NdisReleaseSpinLock(&adapter->UnitListLock);
  return found;
}

}  // namespace
}  // namespace netbulk

using namespace netbulk;

extern "C" void NTAPI NetbulkRegister(CableDevice cable, UsbOperationTable* table) {
  // Counted in while it runs: a halt that starts meanwhile waits for this call to end.
  HHBAdapter* adapter = EnterAdapter();
  if (!adapter) return;
  bool handBack = false;
  LockMutex(adapter->PendingCablesMutex);
  if (adapter->HaltFlag) {
    handBack = true;
  } else {
    CopyOperations(adapter, table);
    CableDevice* freeSlot = nullptr;
    bool pending = false;
    for (CableDevice& slot : adapter->PendingCables) {
      pending = pending || slot == cable;
      if (!slot && !freeSlot) freeSlot = &slot;
    }
    // A cable already pending or owning a live unit gets no second unit; with all slots in use it is
    // not stored at all.
    if (!pending && freeSlot && !CableHasLiveUnit(adapter, cable)) {
      *freeSlot = cable;
      // Without its thread the cable stays pending until it is deregistered or the halt hands it back.
      PendingRegistration* registration = nullptr;
      if (NdisAllocateMemoryWithTag(reinterpret_cast<PVOID*>(&registration), sizeof(PendingRegistration),
                                    kAdapterTag) == NDIS_STATUS_SUCCESS) {
        *registration = {adapter, cable};
        if (!StartCountedThread(adapter, WaitAllocThread, registration))
          NdisFreeMemory(registration, sizeof(PendingRegistration), 0);
      }
    }
  }
  UnlockMutex(adapter->PendingCablesMutex);
  // The halt has begun: the cable goes back to the USB driver's queue for the next initialisation.
  if (handBack && table->Operations.UsbQueueCable) table->Operations.UsbQueueCable(cable);
  CountThreadOut(adapter);
}

extern "C" void NTAPI NetbulkDeregister(CableDevice cable) {
  HHBAdapter* adapter = EnterAdapter();
  if (!adapter) return;
  LockMutex(adapter->PendingCablesMutex);
  for (CableDevice& slot : adapter->PendingCables) {
    if (slot == cable) {
      slot = nullptr;
      break;
    }
  }
  const bool halting = adapter->HaltFlag;
  UnlockMutex(adapter->PendingCablesMutex);
  if (!halting) {
    for (UsbUnit* unit = GetFirstUsbUnit(adapter); unit; unit = GetNextUsbUnit(unit, TRUE)) {
      if (unit->Cable != cable) continue;
      TerminateUnit(unit);
      ReleaseUsbUnit(unit);
      break;
    }
  }
  // The USB driver deletes the cable's device once this returns: the unit's threads, whose I/O has
  // just been cancelled, are let go of it first, so that the device goes with its driver.
  while (CableHasUnit(adapter, cable)) NdisMSleep(1'000);
  CountThreadOut(adapter);
}
