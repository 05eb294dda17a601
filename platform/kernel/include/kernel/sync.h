// Spin locks, dispatcher objects (events, mutexes), waits and delays.
//
// Every object is plain data, so drivers embed them in pool blocks and zero them as they like; their
// state changes under one dispatcher lock, waiters sleep on host condition variables. Time-outs are in
// 100 ns units (negative: relative; positive: absolute system time; 0: poll) and run on the machine's
// scaled clock. A wait or delay that could block at DISPATCH_LEVEL is a violation.
#pragma once

#include "kernel/irql.h"
#include "kernel/status.h"

// ---- spin locks: raise to DISPATCH_LEVEL while held; 0 = free, else the holder's thread number ----
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

// ---- dispatcher objects ----
struct DISPATCHER_HEADER {
  UCHAR Type;  // 0 until initialised: waiting on such an object is a violation
  UCHAR Reserved[3];
  LONG SignalState;
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

// SignalState 1 when free, 1 - depth while owned (owner re-entry nests).
struct KMUTEX {
  DISPATCHER_HEADER Header;
  ULONG64 OwnerThread;  // thread number of the owner, 0 when free
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
void KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

void KeInitializeMutex(PRKMUTEX mutex, ULONG level);
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
LONG KeReadStateMutex(PRKMUTEX mutex);

enum KWAIT_REASON { Executive = 0, UserRequest = 6 };

// Events: satisfied while signalled (a synchronization event is reset by the wait it satisfies).
// Mutexes: satisfied when free or owned by the caller (owner re-entry). Result: STATUS_SUCCESS or
// STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
inline NTSTATUS KeWaitForMutexObject(PRKMUTEX mutex, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                     BOOLEAN alertable, PLARGE_INTEGER timeout) {
  return KeWaitForSingleObject(mutex, reason, mode, alertable, timeout);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);

// ---- interlocked operations (the same routines user-mode code uses) ----
extern "C" {
LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value);
}
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand);
