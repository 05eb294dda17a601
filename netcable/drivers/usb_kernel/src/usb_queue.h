// The cables that wait for a miniport (UsbQueue) and the routines that fill and drain it.
//
// Lock order: the queue mutex comes before any lock the miniport's Register takes (it is called with
// the queue mutex held); the mutex is a kernel mutex, so Register may hand a cable back through
// UsbQueueCable on the same thread.
#pragma once

#include "nvexport/records.h"

namespace nvkusb {

constexpr ULONG kQueueEntryTag = PoolTag("Wdm ");

struct UsbQueueEntry {
  CableDevice Cable;
  UsbQueueEntry* Next;
};

struct UsbQueueState {
  UsbQueueEntry* Head;  // newest first
  KMUTEX Mutex;
  LONG Guard;  // 0: mutex not made; 1: being made; 2: ready
};

extern kernel::DriverGlobal<UsbQueueState> UsbQueue;

// Makes the queue mutex once, whichever of the driver entry and CleanUsbQueue comes first.
void InitializeUsbQueueMutex();

// After a cable started: registers it when a miniport adapter runs, else queues it.
void RegisterCableWithMiniport(CableDevice cable);
// On stop and removal: drops the cable from the queue, or deregisters it when it was not queued.
void UnregisterCable(CableDevice cable);
// Removal begins: the cable is never queued again (a halt handing cables back would otherwise queue
// a device that is about to be deleted).
void MarkCableRemoved(CableDevice cable);
// After the cable's device power request to D0 completed: records D0 and registers the cable when it
// waits in the queue and a miniport runs.
void PowerUpComplete(CableDevice cable);
// Slot 6: puts the cable into the queue (at most once; never a removed cable).
void NTAPI UsbQueueCable(CableDevice cable);

}  // namespace nvkusb
