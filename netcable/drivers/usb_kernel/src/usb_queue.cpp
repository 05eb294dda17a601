#include "usb_queue.h"

#include "cable_extension.h"
#include "imports.h"
#include "nvkusb/nvkusb.h"
#include "usb_operations.h"

namespace nvkusb {

kernel::DriverGlobal<UsbQueueState> UsbQueue{kNvkusbModule};

namespace {

void AcquireQueue() { KeWaitForSingleObject(&UsbQueue->Mutex, Executive, KernelMode, FALSE, nullptr); }
void ReleaseQueue() { KeReleaseMutex(&UsbQueue->Mutex, FALSE); }

UsbQueueEntry** FindEntry(CableDevice cable) {
  UsbQueueEntry** link = &UsbQueue->Head;
  while (*link && (*link)->Cable != cable) link = &(*link)->Next;
  return *link ? link : nullptr;
}

void Unlink(UsbQueueEntry** link) {
  UsbQueueEntry* entry = *link;
  *link = entry->Next;
  ExFreePoolWithTag(entry, kQueueEntryTag);
}

// Under the queue mutex. A cable that is queued already keeps its one entry: two entries would
// register it twice, and two units would then read one pipe.
void QueueLocked(CableDevice cable) {
  if (ExtensionOf(cable)->Removed || FindEntry(cable)) return;
  auto* entry = static_cast<UsbQueueEntry*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbQueueEntry), kQueueEntryTag));
  if (!entry) return;  // the cable loses its place: it registers when it starts again
  entry->Cable = cable;
  entry->Next = UsbQueue->Head;
  UsbQueue->Head = entry;
}

void RegisterWithOwnTable(NetbulkRegisterRoutine* registerCable, CableDevice cable) {
  UsbOperationTable table;
  RtlZeroMemory(&table, sizeof table);
  FillUsbOperations(&table);
  registerCable(cable, &table);
}

}  // namespace

void InitializeUsbQueueMutex() {
  UsbQueueState& queue = *UsbQueue;
  if (InterlockedCompareExchange(&queue.Guard, 1, 0) == 0) {
    KeInitializeMutex(&queue.Mutex, 0);
    InterlockedExchange(&queue.Guard, 2);
    return;
  }
  // Another thread is making it: wait until it is usable.
  LARGE_INTEGER moment{};
  while (InterlockedCompareExchange(&queue.Guard, 2, 2) != 2) KeDelayExecutionThread(KernelMode, FALSE, &moment);
}

void NTAPI UsbQueueCable(CableDevice cable) {
  AcquireQueue();
  QueueLocked(cable);
  ReleaseQueue();
}

void RegisterCableWithMiniport(CableDevice cable) {
  // The pair is read under the queue mutex: a miniport that publishes it just after a null read
  // drains the queue only after this cable is in it.
  AcquireQueue();
  NdisMCallBack callBack;
  GetNdisMCallBack(&callBack);
  if (callBack.Register)
    RegisterWithOwnTable(callBack.Register, cable);
  else
    QueueLocked(cable);
  ReleaseQueue();
}

void UnregisterCable(CableDevice cable) {
  NdisMCallBack callBack;
  GetNdisMCallBack(&callBack);
  AcquireQueue();
  UsbQueueEntry** link = FindEntry(cable);
  if (link) Unlink(link);
  ReleaseQueue();
  if (!link && callBack.Deregister) callBack.Deregister(cable);
}

void MarkCableRemoved(CableDevice cable) {
  AcquireQueue();
  ExtensionOf(cable)->Removed = TRUE;
  ReleaseQueue();
}

void PowerUpComplete(CableDevice cable) {
  AcquireQueue();
  // D0 is recorded before the register attempt and under the mutex, so a CleanUsbQueue that runs
  // next finds the cable in D0 instead of leaving it queued.
  StoreShared(ExtensionOf(cable)->DevicePowerState, PowerDeviceD0);
  if (UsbQueueEntry** link = FindEntry(cable)) {
    NdisMCallBack callBack;
    GetNdisMCallBack(&callBack);
    if (callBack.Register) {
      Unlink(link);  // before Register: a halting miniport hands the cable back into the queue
      RegisterWithOwnTable(callBack.Register, cable);
    }
  }
  ReleaseQueue();
}

}  // namespace nvkusb

using namespace nvkusb;

extern "C" void NTAPI CleanUsbQueue(UsbOperationTable* table) {
  InitializeUsbQueueMutex();
  AcquireQueue();
  NetbulkRegisterRoutine* registerCable = table->Register;
  FillUsbOperations(table);
  UsbQueueEntry** link = &UsbQueue->Head;
  while (*link) {
    UsbQueueEntry* entry = *link;
    if (!registerCable || LoadShared(ExtensionOf(entry->Cable)->DevicePowerState) != PowerDeviceD0) {
      link = &entry->Next;
      continue;
    }
    const CableDevice cable = entry->Cable;
    Unlink(link);  // *link is now the next entry; a cable handed back lands at the head, behind the walk
    registerCable(cable, table);
  }
  ReleaseQueue();
}
