// Spin locks, events, mutexes and waits over one dispatcher lock and hashed condition variables.
#include "kernel/sync.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "current_thread.h"
#include "kernel/simulation.h"
#include "time_state.h"

namespace kernel::detail {
namespace {

// Zero is kept for uninitialised, so a wait on zeroed memory is recognised as a mistake.
enum ObjectType : UCHAR { kUninitialised = 0, kNotificationEvent = 1, kSynchronizationEvent = 2, kMutex = 3 };

struct Dispatcher {
  std::mutex mutex;
  std::array<std::condition_variable, 64> waiters;

  // Objects carry no condition variable of their own but share 64 by address: 0x1230 shifted by 4
  // is 291, which picks number 35. Since unrelated objects can share one, wakers must use
  // notify_all and a woken thread must test its object again.
  std::condition_variable& waitersOf(const void* object) {
    return waiters[(reinterpret_cast<std::uintptr_t>(object) >> 4) % waiters.size()];
  }
};

Dispatcher& TheDispatcher() {
  static auto* dispatcher = new Dispatcher;  // never destroyed: threads may wait during static teardown
  return *dispatcher;
}

// Takes the object for the calling thread when it is signalled; under the dispatcher lock.
bool TrySatisfy(DISPATCHER_HEADER& header) {
  switch (header.Type) {
    case kNotificationEvent:
      // Left signalled, so every waiter passes until the event is reset.
      return header.SignalState != 0;
    case kSynchronizationEvent:
      if (header.SignalState == 0) return false;
      // Consumed under the dispatcher lock, so one set lets a single wait through.
      header.SignalState = 0;
      return true;
    case kMutex: {
      // The cast relies on the header being at the start of KMUTEX. An owner of 0 means free. The
      // owner may take the mutex again, and each time lowers SignalState: 1 when free, 0 when held
      // once, -1 when held twice.
      auto& mutex = reinterpret_cast<KMUTEX&>(header);
      auto& self = CurrentThread();
      if (mutex.OwnerThread != 0 && mutex.OwnerThread != self.number) return false;
      mutex.OwnerThread = self.number;
      --header.SignalState;
      ++self.mutexesHeld;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace
}  // namespace kernel::detail

using kernel::ReportViolation;
using kernel::detail::CurrentThread;
using kernel::detail::TheDispatcher;

// ---- spin locks ----

void KeInitializeSpinLock(PKSPIN_LOCK lock) { std::atomic_ref<KSPIN_LOCK>(*lock).store(0, std::memory_order_release); }

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
  auto& self = CurrentThread();
  if (self.irql < DISPATCH_LEVEL) ReportViolation("KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
  std::atomic_ref<KSPIN_LOCK> word(*lock);
  // The lock word holds its owner's thread number, or 0 when free. A relaxed read is enough,
  // because only this thread ever stores its own number there.
  if (word.load(std::memory_order_relaxed) == self.number)
    ReportViolation("a spin lock acquired again by its holder (deadlock)");
  KSPIN_LOCK expected = 0;
  while (!word.compare_exchange_weak(expected, self.number, std::memory_order_acquire, std::memory_order_relaxed)) {
    // A failed exchange writes the current owner into expected; without the reset the next try
    // would match that owner and take a lock that is still held.
    expected = 0;
    std::this_thread::yield();
  }
  ++self.spinLocksHeld;
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
  auto& self = CurrentThread();
  std::atomic_ref<KSPIN_LOCK> word(*lock);
  if (word.load(std::memory_order_relaxed) != self.number) {
    ReportViolation("a spin lock released by a thread that does not hold it");
    return;
  }
  // Release order pairs with the acquire in the exchange above, so the next holder sees the writes
  // made under the lock.
  word.store(0, std::memory_order_release);
  --self.spinLocksHeld;
}

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
  // The IRQL goes up before the lock is taken, as KeAcquireSpinLockAtDpcLevel expects, and comes
  // down only after release.
  KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
  KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql) {
  KeReleaseSpinLockFromDpcLevel(lock);
  KeLowerIrql(oldIrql);
}

// ---- events ----

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard lock(TheDispatcher().mutex);
  event->Header.Type = type == NotificationEvent ? kernel::detail::kNotificationEvent
                                                 : kernel::detail::kSynchronizationEvent;
  event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY /*increment*/, BOOLEAN /*wait*/) {
  auto& dispatcher = TheDispatcher();
  std::lock_guard lock(dispatcher.mutex);
  const LONG previous = event->Header.SignalState;
  event->Header.SignalState = 1;
  // Wakes all even for a synchronization event: the first to retake the dispatcher lock consumes
  // the signal and the others wait again.
  dispatcher.waitersOf(event).notify_all();
  return previous;
}

LONG KeResetEvent(PRKEVENT event) {
  std::lock_guard lock(TheDispatcher().mutex);
  const LONG previous = event->Header.SignalState;
  event->Header.SignalState = 0;
  return previous;
}

void KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PRKEVENT event) {
  std::lock_guard lock(TheDispatcher().mutex);
  return event->Header.SignalState;
}

// ---- mutexes ----

void KeInitializeMutex(PRKMUTEX mutex, ULONG /*level*/) {
  std::lock_guard lock(TheDispatcher().mutex);
  mutex->Header.Type = kernel::detail::kMutex;
  mutex->Header.SignalState = 1;
  mutex->OwnerThread = 0;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN /*wait*/) {
  auto& dispatcher = TheDispatcher();
  auto& self = CurrentThread();
  std::unique_lock lock(dispatcher.mutex);
  if (mutex->Header.Type != kernel::detail::kMutex || mutex->OwnerThread != self.number) {
    lock.unlock();
    ReportViolation("KeReleaseMutex by a thread that does not own the mutex");
    return 0;
  }
  const LONG previous = mutex->Header.SignalState;
  --self.mutexesHeld;
  // Only the release that brings the state back to 1 frees the mutex. After two acquisitions it
  // goes from -1 to 0, still owned, and then from 0 to 1, when the waiters are woken.
  if (++mutex->Header.SignalState == 1) {
    mutex->OwnerThread = 0;
    dispatcher.waitersOf(mutex).notify_all();
  }
  return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
  std::lock_guard lock(TheDispatcher().mutex);
  return mutex->Header.SignalState;
}

// ---- waits ----

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON /*reason*/, KPROCESSOR_MODE /*mode*/,
                               BOOLEAN /*alertable*/, PLARGE_INTEGER timeout) {
  // A zero timeout cannot block, so it is exempt from the IRQL limit.
  const bool poll = timeout && timeout->QuadPart == 0;
  if (!poll && !kernel::detail::IrqlAtMost(APC_LEVEL, "KeWaitForSingleObject")) {
    static LARGE_INTEGER zero{};
    timeout = &zero;  // the wait must not block: it only polls
  }
  // Fixed once before the loop, so wakeups meant for other objects do not lengthen the wait.
  const auto deadline = kernel::detail::HostDeadline(timeout);
  auto& header = *static_cast<DISPATCHER_HEADER*>(object);
  auto& dispatcher = TheDispatcher();
  auto& waiters = dispatcher.waitersOf(object);
  std::unique_lock lock(dispatcher.mutex);
  // Such an object can never be satisfied, so waiting on it without a timeout would hang.
  if (header.Type == kernel::detail::kUninitialised) {
    lock.unlock();
    ReportViolation("KeWaitForSingleObject on an object that was never initialised");
    return STATUS_UNSUCCESSFUL;
  }
  while (!kernel::detail::TrySatisfy(header)) {
    if (!deadline) {
      waiters.wait(lock);
    } else if (waiters.wait_until(lock, *deadline) == std::cv_status::timeout) {
      // One last try, as the object may have been signalled between the timeout and the retaking
      // of the lock.
      return kernel::detail::TrySatisfy(header) ? STATUS_SUCCESS : STATUS_TIMEOUT;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE /*mode*/, BOOLEAN /*alertable*/, PLARGE_INTEGER interval) {
  // Above APC_LEVEL the call returns at once without sleeping, still with success.
  if (!kernel::detail::IrqlAtMost(APC_LEVEL, "KeDelayExecutionThread")) return STATUS_SUCCESS;
  if (const auto deadline = kernel::detail::HostDeadline(interval)) std::this_thread::sleep_until(*deadline);
  return STATUS_SUCCESS;
}

// ---- interlocked pointers ----

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  // On a mismatch the builtin stores the value it found in comparand; on a match the two are
  // equal. Either way this is the old value.
  return comparand;
}
