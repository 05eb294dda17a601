// Adapter life: initialise, halt, reset, and the live-thread count the halt waits on.
#include "hhb_adapter.h"
#include "imports.h"

namespace netbulk {
namespace {

constexpr UINT kCheckForHangSeconds = 10;

void FreeAdapter(HHBAdapter* adapter) { NdisFreeMemory(adapter, sizeof(HHBAdapter), 0); }

// Waits until no halt runs, then claims the right to build the one context. False when a context
// exists or another initialisation is building one.
bool ClaimInitialisation(HHB_MINIPORT_BLOCK& block) {
  for (;;) {
    KeWaitForSingleObject(&block.HaltDone, Executive, KernelMode, FALSE, nullptr);
    LockMutex(block.StateMutex);
    if (!block.Halting) break;
    UnlockMutex(block.StateMutex);
  }
  const bool free = !block.Adapter && !block.Initialising;
  if (free) block.Initialising = 1;
  UnlockMutex(block.StateMutex);
  return free;
}

void EndInitialisation(HHB_MINIPORT_BLOCK& block, HHBAdapter* adapter) {
  LockMutex(block.StateMutex);
  block.Adapter = adapter;
  block.Initialising = 0;
  UnlockMutex(block.StateMutex);
}

// Set under the pending-cables mutex, so a Register that comes later hands its cable back itself.
void SetHaltFlag(HHBAdapter* adapter) {
  LockMutex(adapter->PendingCablesMutex);
  adapter->HaltFlag = 1;
  UnlockMutex(adapter->PendingCablesMutex);
}

// Hands every cable still waiting for its unit back to the USB driver's queue.
void HandBackPendingCables(HHBAdapter* adapter) {
  CableDevice pending[kPendingCableSlots];
  int count = 0;
  LockMutex(adapter->PendingCablesMutex);
  for (CableDevice& slot : adapter->PendingCables) {
    if (slot) pending[count++] = slot;
    slot = nullptr;
  }
  UnlockMutex(adapter->PendingCablesMutex);
  UsbQueueCableRoutine* queueCable = adapter->UsbOperations.Operations.UsbQueueCable;
  for (int i = 0; i < count && queueCable; ++i) queueCable(pending[i]);
}

void CancelRemainingIo(HHBAdapter* adapter) {
  CableDevice cables[64];
  ULONG count = 0;
  NdisAcquireSpinLock(&adapter->UnitListLock);
  for (UsbUnit* unit = adapter->UnitListHead; unit && count < 64; unit = unit->Next) {
    cables[count++] = unit->Cable;
    ObReferenceObject(unit->Cable);  // the unit may go meanwhile, and with it its reference
  }
  NdisReleaseSpinLock(&adapter->UnitListLock);
  for (ULONG i = 0; i < count; ++i) {
    adapter->UsbOperations.Operations.UsbCancelIo(cables[i], 0);
    ObDereferenceObject(cables[i]);
  }
}

}  // namespace

HHBAdapter* EnterAdapter() {
  HHB_MINIPORT_BLOCK& block = *HHBMiniportBlock;
  LockMutex(block.StateMutex);
  HHBAdapter* adapter = block.Adapter;
  if (adapter) CountThreadIn(adapter);
  UnlockMutex(block.StateMutex);
  return adapter;
}

void CountThreadIn(HHBAdapter* adapter) {
  LockMutex(adapter->ThreadCountMutex);
  ++adapter->LiveThreads;
  UnlockMutex(adapter->ThreadCountMutex);
}

void CountThreadOut(HHBAdapter* adapter) {
  LockMutex(adapter->ThreadCountMutex);
  --adapter->LiveThreads;
  const bool lastOfDetached = adapter->Detached && adapter->LiveThreads == 0;
  UnlockMutex(adapter->ThreadCountMutex);
  if (lastOfDetached) FreeAdapter(adapter);
}

NDIS_STATUS HHBInitialize(PNDIS_STATUS /*openErrorStatus*/, PUINT selectedMediumIndex, PNDIS_MEDIUM mediumArray,
                          UINT mediumArraySize, NDIS_HANDLE miniportAdapterHandle,
                          NDIS_HANDLE wrapperConfigurationContext) {
  UINT medium = 0;
  while (medium < mediumArraySize && mediumArray[medium] != NdisMedium802_3) ++medium;
  if (medium == mediumArraySize) return NDIS_STATUS_UNSUPPORTED_MEDIA;
  *selectedMediumIndex = medium;

  // One adapter at a time. A halt still running may free its context at its end, so an
  // initialisation waits for it and then builds a fresh context.
  HHB_MINIPORT_BLOCK& block = *HHBMiniportBlock;
  if (!ClaimInitialisation(block)) return NDIS_STATUS_FAILURE;

  HHBAdapter* adapter = nullptr;
  const NDIS_STATUS status =
      NdisAllocateMemoryWithTag(reinterpret_cast<PVOID*>(&adapter), sizeof(HHBAdapter), kAdapterTag);
  if (status != NDIS_STATUS_SUCCESS) {
    EndInitialisation(block, nullptr);
    return status;
  }
  NdisZeroMemory(adapter, sizeof(HHBAdapter));
  adapter->SendThreadRunning = 0;
  NdisAllocateSpinLock(&adapter->SendQueueLock);
  NdisAllocateSpinLock(&adapter->ResetLock);
  KeInitializeEvent(&adapter->SendEvent, SynchronizationEvent, FALSE);
  NdisAllocateSpinLock(&adapter->UnitListLock);
  NdisAllocateSpinLock(&adapter->CountersLock);
  NdisAllocateSpinLock(&adapter->HoldLock);
  KeInitializeEvent(&adapter->AreaFreed, SynchronizationEvent, FALSE);
  KeInitializeMutex(&adapter->PendingCablesMutex, 0);
  KeInitializeMutex(&adapter->ThreadCountMutex, 0);

  adapter->MiniportAdapterHandle = miniportAdapterHandle;
  adapter->CurrentLookahead = kMaxFrameSize;
  NdisMSetAttributesEx(miniportAdapterHandle, adapter, kCheckForHangSeconds, NDIS_ATTRIBUTE_DESERIALIZE,
                       NdisInterfaceInternal);

  EndInitialisation(block, adapter);
  EmptySendQueue(adapter);
  adapter->ResetPending = 0;
  adapter->LastTakenPacket = nullptr;
  adapter->PacketFilter = 0;
  adapter->HaltFlag = 0;

  // Slots 0 to 7 come from the USB driver (CleanUsbQueue now, or each cable's Register later).
  adapter->UsbOperations.Register = NetbulkRegister;
  adapter->UsbOperations.Deregister = NetbulkDeregister;
  NdisMCallBack callBack{NetbulkRegister, NetbulkDeregister};
  SetNdisMCallBack(&callBack);
  UsbFuncPtr usb;
  GetUsbFuncPtr(&usb);
  if (usb.CleanUsbQueue) usb.CleanUsbQueue(&adapter->UsbOperations);

  GetNetworkAddress(adapter, wrapperConfigurationContext);
  return NDIS_STATUS_SUCCESS;
}

void HHBHalt(NDIS_HANDLE miniportAdapterContext) {
  auto* adapter = static_cast<HHBAdapter*>(miniportAdapterContext);
  HHB_MINIPORT_BLOCK& block = *HHBMiniportBlock;
  LockMutex(block.StateMutex);
  block.Halting = 1;
  KeClearEvent(&block.HaltDone);
  UnlockMutex(block.StateMutex);

  // From here cables that start or stop go to the USB driver's queue, or are simply unqueued.
  ResetNdisMCallBack();
  SetHaltFlag(adapter);
  // The cables go back before their I/O is cancelled: a unit whose cancelled transfer fails may end
  // itself before a later walk would find it live, and its cable would wait for nothing.
  SuspendUsbDevice(adapter);
  const LONG cancelled = CancelAllIoReqeuests(adapter);
  const bool shuttingDown = cancelled == -1;
  UsbStop(adapter);
  HandBackPendingCables(adapter);
  EmptySendQueue(adapter);
  KeSetEvent(&adapter->SendEvent, 0, FALSE);

  // Wait for the live threads (and Register/Deregister calls) in one-second steps. On shutdown the
  // wait ends after two steps: a context that still has live threads is then detached, never freed
  // under them.
  bool freeContext = false;
  for (ULONG sleeps = 0;; ++sleeps) {
    LockMutex(block.StateMutex);
    LockMutex(adapter->ThreadCountMutex);
    const bool idle = adapter->LiveThreads == 0;
    const bool giveUp = !idle && shuttingDown && sleeps >= 2;
    if (idle || giveUp) block.Adapter = nullptr;
    if (giveUp) adapter->Detached = 1;
    freeContext = idle;
    UnlockMutex(adapter->ThreadCountMutex);
    UnlockMutex(block.StateMutex);
    if (idle || giveUp) break;
    NdisMSleep(kHaltPollMicroseconds);
    // A unit thread that checked its flags just before they were set may have begun a transfer
    // after the cancel: every unit still in the list has its I/O cancelled again.
    CancelRemainingIo(adapter);
  }
  if (freeContext) FreeAdapter(adapter);

  LockMutex(block.StateMutex);
  block.Halting = 0;
  KeSetEvent(&block.HaltDone, 0, FALSE);
  UnlockMutex(block.StateMutex);
}

NDIS_STATUS HHBReset(PBOOLEAN addressingReset, NDIS_HANDLE miniportAdapterContext) {
  auto* adapter = static_cast<HHBAdapter*>(miniportAdapterContext);
  *addressingReset = FALSE;
  NdisAcquireSpinLock(&adapter->ResetLock);
  if (adapter->LastTakenPacket) adapter->ResetPending = 1;  // the send thread drops its current batch
  NdisReleaseSpinLock(&adapter->ResetLock);
  EmptySendQueue(adapter);
  return NDIS_STATUS_SUCCESS;
}

}  // namespace netbulk
