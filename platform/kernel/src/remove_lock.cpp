// Remove locks: a count of the operations in flight on a device that its removal waits for.
#include "kernel/io.h"

void IoInitializeRemoveLock(PIO_REMOVE_LOCK lock, ULONG /*allocateTag*/, ULONG /*maxLockedMinutes*/,
                            ULONG /*highWatermark*/) {
  lock->Removed = FALSE;
  lock->IoCount = 1;
  KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID /*tag*/) {
  InterlockedIncrement(&lock->IoCount);
  if (__atomic_load_n(&lock->Removed, __ATOMIC_SEQ_CST)) {
    if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
    return STATUS_DELETE_PENDING;
  }
  return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID /*tag*/) {
  if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
}

void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag) {
  __atomic_store_n(&lock->Removed, TRUE, __ATOMIC_SEQ_CST);
  IoReleaseRemoveLock(lock, tag);  // the caller's own acquisition
  IoReleaseRemoveLock(lock, tag);  // the 1 the lock began with
  KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
