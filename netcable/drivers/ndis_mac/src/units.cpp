// Cable units: their creation a second after registration, the threads they run on, their connected
// and terminated states, and their end.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

constexpr ULONG kUnitWaitMicroseconds = 1'000;
constexpr ULONG kWaitsBetweenCancels = 100;
// UsbCancelIo kinds: everything of the cable, its bulk IN transfer.
constexpr ULONG kCancelAll = 0;
constexpr ULONG kCancelBulkIn = 4;

void SleepMicroseconds(ULONG microseconds) { NdisMSleep(microseconds); }

// Takes `cable` out of PendingCables when it is there; false when it was not (deregistered meanwhile)
// or the halt has begun. A unit made after the halt's walks would hold its cable where the halt hands
// nothing back, and its threads would never see the stop the halt waits for.
bool TakePendingCable(HHBAdapter* adapter, CableDevice cable, bool* created) {
  UsbUnit* withoutReceiver = nullptr;
  LockMutex(adapter->PendingCablesMutex);
  CableDevice* slot = nullptr;
  if (!adapter->HaltFlag)
    for (CableDevice& candidate : adapter->PendingCables)
      if (candidate == cable) slot = &candidate;
  if (slot) {
    // Made under the mutex, so a Deregister that comes meanwhile finds either the slot or the unit.
    *created = AllocUsbUnit(adapter, cable, &withoutReceiver) == NDIS_STATUS_SUCCESS;
    if (*created) *slot = nullptr;
  }
  UnlockMutex(adapter->PendingCablesMutex);
  // A unit whose receive thread could not start has nobody to free it: it ends here, once the
  // threads that did start let go of it (outside the mutex, which they may need).
  if (withoutReceiver) RetireUnit(withoutReceiver);
  return slot != nullptr;
}

}  // namespace

bool AdapterHalting(HHBAdapter* adapter) {
  LockMutex(adapter->PendingCablesMutex);
  const bool halting = adapter->HaltFlag != 0;
  UnlockMutex(adapter->PendingCablesMutex);
  return halting;
}

bool StartCountedThread(HHBAdapter* adapter, PKSTART_ROUTINE routine, PVOID context) {
  CountThreadIn(adapter);
  HANDLE thread = nullptr;
  if (!NT_SUCCESS(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, context))) {
    CountThreadOut(adapter);
    return false;
  }
  ZwClose(thread);
  return true;
}

void IndicateStatus(HHBAdapter* adapter, NDIS_STATUS status) {
  AtDispatch([&] {
    NdisMIndicateStatus(adapter->MiniportAdapterHandle, status, nullptr, 0);
    NdisMIndicateStatusComplete(adapter->MiniportAdapterHandle);
  });
}

void WaitAllocThread(PVOID context) {
  auto* registration = static_cast<PendingRegistration*>(context);
  HHBAdapter* adapter = registration->Adapter;
  const CableDevice cable = registration->Cable;
  NdisFreeMemory(registration, sizeof(PendingRegistration), 0);
  while (!AdapterHalting(adapter)) {
    SleepMicroseconds(1'000'000);
    bool created = false;
    if (!TakePendingCable(adapter, cable, &created) || created) break;
  }
  CountThreadOut(adapter);
}

NDIS_STATUS AllocUsbUnit(HHBAdapter* adapter, CableDevice cable, UsbUnit** withoutReceiver) {
  UsbUnit* unit = nullptr;
  const NDIS_STATUS status = NdisAllocateMemoryWithTag(reinterpret_cast<PVOID*>(&unit), sizeof(UsbUnit), kAdapterTag);
  if (status != NDIS_STATUS_SUCCESS) return status;
  NdisZeroMemory(unit, sizeof(UsbUnit));
  unit->Owner = adapter;
  unit->Cable = cable;
  ObReferenceObject(cable);  // the USB driver may delete the device before the unit goes
  KeInitializeSpinLock(&unit->UnitLock);
  KeInitializeMutex(&unit->ControlMutex, 0);
  KeInitializeMutex(&unit->WriteMutex, 0);
  unit->ReferenceCount = 3;  // CtrlCmdThread's, IntrThread's and LedThread's
  InsertUsbUnit(adapter, unit);

  // The send thread first: once the link is up (CtrlCmdThread) a send must find it running.
  NdisAcquireSpinLock(&adapter->SendQueueLock);
  const bool startSender = !adapter->SendThreadRunning;
  adapter->SendThreadRunning = 1;
  NdisReleaseSpinLock(&adapter->SendQueueLock);
  if (startSender && !StartCountedThread(adapter, SendPacketThread, adapter)) {
    NdisAcquireSpinLock(&adapter->SendQueueLock);
    adapter->SendThreadRunning = 0;
    NdisReleaseSpinLock(&adapter->SendQueueLock);
  }
  if (!StartCountedThread(adapter, CtrlCmdThread, unit)) ReleaseUsbUnit(unit);
  if (!StartCountedThread(adapter, IntrThread, unit)) ReleaseUsbUnit(unit);
  if (!StartCountedThread(adapter, RcvPacketThread, unit)) {
    ReleaseUsbUnit(unit);  // LedThread's, which is not started
    TerminateUnit(unit);
    *withoutReceiver = unit;
    return NDIS_STATUS_SUCCESS;
  }
  if (!StartCountedThread(adapter, LedThread, unit)) ReleaseUsbUnit(unit);
  return NDIS_STATUS_SUCCESS;
}

void TerminateUnit(UsbUnit* unit) {
  SetUsbUnitTerminated(unit);
  const UsbOperations& usb = unit->Owner->UsbOperations.Operations;
  usb.UsbCancelIo(unit->Cable, kCancelAll);
  // A receive thread that found the unit live just before the flag was set may submit its read after
  // that cancel, and nobody else would end it (the thread itself frees the unit): its read is
  // cancelled again until it returns.
  while (UnitReading(unit)) {
    SleepMicroseconds(kUnitWaitMicroseconds);
    usb.UsbCancelIo(unit->Cable, kCancelBulkIn);
  }
}

UCHAR UsbUnitConnected(UsbUnit* unit) {
  NdisAcquireSpinLock(&unit->Owner->UnitListLock);
  const UCHAR connected = unit->Connected;
  NdisReleaseSpinLock(&unit->Owner->UnitListLock);
  return connected;
}

void SetUsbUnitConnected(UsbUnit* unit, UCHAR connected) {
  NdisAcquireSpinLock(&unit->Owner->UnitListLock);
  unit->Connected = connected && !unit->Terminated;
  NdisReleaseSpinLock(&unit->Owner->UnitListLock);
}

bool CableHasLiveUnit(HHBAdapter* adapter, CableDevice cable) {
  for (UsbUnit* unit = GetFirstUsbUnit(adapter); unit; unit = GetNextUsbUnit(unit, TRUE)) {
    if (unit->Cable == cable) {
      ReleaseUsbUnit(unit);
      return true;
    }
  }
  return false;
}

void RetireUnit(UsbUnit* unit) {
  HHBAdapter* adapter = unit->Owner;
  // A thread that checked the terminated flag just before it was set may have begun a transfer after
  // the cancel: the unit's I/O is cancelled again now and then while its references drain.
  for (ULONG waits = 1; GetReferenceCount(unit) != 0; ++waits) {
    SleepMicroseconds(kUnitWaitMicroseconds);
    if (waits % kWaitsBetweenCancels == 0) adapter->UsbOperations.Operations.UsbCancelIo(unit->Cable, kCancelAll);
  }
  RemoveUsbUnit(adapter, unit);
  if (!CheckMediaConnected(adapter)) IndicateStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
}

}  // namespace netbulk
