// NDIS spin locks, events and sleeps over the kernel's own.
#include <chrono>
#include <thread>

#include "current_thread.h"
#include "kernel/ndis_protocol.h"
#include "time_state.h"

namespace {

// A negative interval is relative to now and counts units of 100 ns, so 1500 microseconds become
// -15000. The value is widened before the minus sign, since negating an unsigned ULONG would wrap.
LARGE_INTEGER Relative(ULONG microseconds) {
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(microseconds) * 10;
  return interval;
}

}  // namespace

void NdisAllocateSpinLock(PNDIS_SPIN_LOCK lock) {
  KeInitializeSpinLock(&lock->SpinLock);
  lock->OldIrql = PASSIVE_LEVEL;
}

// Initialising the lock allocates nothing, so there is nothing to release.
void NdisFreeSpinLock(PNDIS_SPIN_LOCK /*lock*/) {}

void NdisAcquireSpinLock(PNDIS_SPIN_LOCK lock) {
  KIRQL old;
  KeAcquireSpinLock(&lock->SpinLock, &old);
  lock->OldIrql = old;  // written only once the lock is held
}

void NdisReleaseSpinLock(PNDIS_SPIN_LOCK lock) { KeReleaseSpinLock(&lock->SpinLock, lock->OldIrql); }
// The Dpr pair neither saves nor restores an IRQL, so the caller must already be at DISPATCH_LEVEL
// and must release with the Dpr routine; NdisReleaseSpinLock would restore a level left by an
// earlier holder.
void NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK lock) { KeAcquireSpinLockAtDpcLevel(&lock->SpinLock); }
void NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK lock) { KeReleaseSpinLockFromDpcLevel(&lock->SpinLock); }

// A notification event stays set, and lets every waiter through, until NdisResetEvent clears it.
// It starts out cleared.
void NdisInitializeEvent(PNDIS_EVENT event) { KeInitializeEvent(&event->Event, NotificationEvent, FALSE); }
void NdisSetEvent(PNDIS_EVENT event) { KeSetEvent(&event->Event, 0, FALSE); }
void NdisResetEvent(PNDIS_EVENT event) { KeResetEvent(&event->Event); }

// Zero milliseconds means no timeout, so the wait lasts until the event is set. 250 becomes 250000
// microseconds and an interval of -2500000; if that runs out first, the result is FALSE.
BOOLEAN NdisWaitEvent(PNDIS_EVENT event, UINT millisecondsToWait) {
  LARGE_INTEGER timeout = Relative(millisecondsToWait * 1000);
  return KeWaitForSingleObject(&event->Event, Executive, KernelMode, FALSE, millisecondsToWait ? &timeout : nullptr) ==
         STATUS_SUCCESS;
}

void NdisMSleep(ULONG microseconds) {
  LARGE_INTEGER interval = Relative(microseconds);
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

void NdisStallExecution(UINT microseconds) {
  LARGE_INTEGER interval = Relative(microseconds);
  // Stays runnable and polls the clock instead of sleeping, giving up the processor between looks.
  // Without a deadline it returns at once.
  if (const auto deadline = kernel::detail::HostDeadline(&interval))
    while (std::chrono::steady_clock::now() < *deadline) std::this_thread::yield();
}
