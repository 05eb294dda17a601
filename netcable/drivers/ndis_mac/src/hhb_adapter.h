// The miniport's records: the driver block, the adapter context and the cable units, with the
// routines the driver's parts share.
//
// Lock order: nvkusb's queue mutex -> StateMutex -> ThreadCountMutex; the queue mutex ->
// PendingCablesMutex; per unit ControlMutex -> WriteMutex. Spin locks are innermost. Register and
// Deregister may run with the queue mutex held, so nothing here calls into nvkusb while holding
// StateMutex or PendingCablesMutex.
#pragma once

#include "block_codec.h"
#include "kernel/kernel.h"
#include "kernel/ndis.h"
#include "netbulk/netbulk.h"

namespace netbulk {

#ifdef NORVLAN_BUILD
using StatisticsCounter = ULONG64;  // the newer image keeps wider statistics
#else
using StatisticsCounter = ULONG;
#endif

constexpr ULONG kAdapterTag = PoolTag("Nrvl");
constexpr int kPendingCableSlots = 64;
constexpr ULONG kHaltPollMicroseconds = 1'000'000;

struct HHBAdapter;

// Writes that outlived their wait keep reading the area they were given until they end, so an area
// with holds is not written again: a send area waits, a receive area is handed to the last waiter.
struct AreaHold {
  LONG Holds;       // under HHBAdapter::HoldLock
  UCHAR Detached;   // a receive area its unit gave up: the last hold frees it
};

struct ReceiveArea {
  AreaHold Hold;
  UCHAR Bytes[kReceiveBufferSize];
};

struct SendArea {
  AreaHold Hold;
  UCHAR Bytes[kSendBlockSize + 1];  // room for the byte that keeps a block off a multiple of 64
};

struct UsbUnit {
  HHBAdapter* Owner;
  CableDevice Cable;
  KSPIN_LOCK UnitLock;  // guards Busy
  UCHAR Busy;           // the link-up request is outstanding
  KMUTEX ControlMutex;  // serialises class requests and guards the LED state
  UCHAR LedState;
  UCHAR NoBlink;
  LONG Activity;      // interlocked: set by sends and receives, taken by the LED thread
  KMUTEX WriteMutex;  // serialises bulk writes to this cable
  BulkWaitRecord BulkWait;
  AreaHold* WriteHold;  // the area a write that outlived its wait still reads
  UCHAR Connected;      // under the unit-list lock
  PUCHAR CurrentFrame;  // during an indication: the frame and its length
  ULONG CurrentFrameLength;
  ReceiveArea* ReceiveBuffer;  // made by the receive thread
  LONG ReferenceCount;         // under the unit-list lock
  UCHAR Terminated;            // under the unit-list lock
  // Under the unit-list lock: the receive thread found the unit live and its read has not returned.
  UCHAR Reading;
  UsbUnit* Next;
};

struct HHBAdapter {
  NDIS_HANDLE MiniportAdapterHandle;
  NDIS_SPIN_LOCK CountersLock;  // guards the statistics, PacketFilter and CurrentLookahead
  StatisticsCounter FramesSent;
  StatisticsCounter FramesReceived;
  StatisticsCounter SendErrors;
  StatisticsCounter ReceiveErrors;
  ULONG CurrentLookahead;
  UsbUnit* UnitListHead;
  NDIS_SPIN_LOCK UnitListLock;
  UsbOperationTable UsbOperations;
  NDIS_SPIN_LOCK SendQueueLock;
  KEVENT SendEvent;
  NDIS_SPIN_LOCK ResetLock;  // guards ResetPending and LastTakenPacket
  UCHAR ResetPending;
  UCHAR SendThreadRunning;  // under SendQueueLock
  PNDIS_PACKET SendQueueHead;
  PNDIS_PACKET SendQueueTail;
  PNDIS_PACKET LastTakenPacket;
  ULONG PacketFilter;
  UCHAR HaltFlag;  // set under PendingCablesMutex
  ULONG ReinitializationCount;
  KMUTEX ThreadCountMutex;  // guards LiveThreads and Detached
  ULONG LiveThreads;
  UCHAR Detached;  // a shutdown halt gave the context up while threads ran: the last one out frees it
  KMUTEX PendingCablesMutex;
  CableDevice PendingCables[kPendingCableSlots];  // registered, no unit yet; 0 = free
  NDIS_SPIN_LOCK HoldLock;  // guards every AreaHold
  KEVENT AreaFreed;         // a hold ended
  SendArea SendAreas[2];    // the send thread builds in one without holds
  UCHAR CurrentAddress[6];
  UCHAR PermanentAddress[6];
};

struct HHB_MINIPORT_BLOCK {
  NDIS_HANDLE WrapperHandle;
  HHBAdapter* Adapter;  // the one context, null while none exists
  KMUTEX StateMutex;    // guards Adapter, Initialising and Halting
  UCHAR Initialising;
  UCHAR Halting;
  KEVENT HaltDone;  // signalled while no halt runs
};

extern kernel::DriverGlobal<HHB_MINIPORT_BLOCK> HHBMiniportBlock;

inline void LockMutex(KMUTEX& mutex) { KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr); }
inline void UnlockMutex(KMUTEX& mutex) { KeReleaseMutex(&mutex, FALSE); }

// ---- adapter life (adapter.cpp) ----
NDIS_STATUS HHBInitialize(PNDIS_STATUS openErrorStatus, PUINT selectedMediumIndex, PNDIS_MEDIUM mediumArray,
                          UINT mediumArraySize, NDIS_HANDLE miniportAdapterHandle,
                          NDIS_HANDLE wrapperConfigurationContext);
void HHBHalt(NDIS_HANDLE miniportAdapterContext);
NDIS_STATUS HHBReset(PBOOLEAN addressingReset, NDIS_HANDLE miniportAdapterContext);
// The published context with the caller counted in as a live thread, or null when none exists.
HHBAdapter* EnterAdapter();
void CountThreadIn(HHBAdapter* adapter);
// Counts the caller out; the last thread out of a detached context frees it.
void CountThreadOut(HHBAdapter* adapter);

// ---- requests (requests.cpp) ----
NDIS_STATUS HHBQueryInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid, PVOID informationBuffer,
                                ULONG informationBufferLength, PULONG bytesWritten, PULONG bytesNeeded);
NDIS_STATUS HHBSetInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid, PVOID informationBuffer,
                              ULONG informationBufferLength, PULONG bytesRead, PULONG bytesNeeded);
extern const NDIS_OID HHBSupportedOids[34];

// ---- station addresses (station_address.cpp) ----
void GetNetworkAddress(HHBAdapter* adapter, NDIS_HANDLE wrapperConfigurationContext);
void GenerateAddress(UCHAR address[6]);

// ---- cable units (unit_list.cpp) ----
void InsertUsbUnit(HHBAdapter* adapter, UsbUnit* unit);
void RemoveUsbUnit(HHBAdapter* adapter, UsbUnit* unit);
UsbUnit* GetFirstUsbUnit(HHBAdapter* adapter);
UsbUnit* GetNextUsbUnit(UsbUnit* unit, BOOLEAN release);
void ReleaseUsbUnit(UsbUnit* unit);
LONG GetReferenceCount(UsbUnit* unit);
UCHAR UsbUnitTerminated(UsbUnit* unit);
void SetUsbUnitTerminated(UsbUnit* unit);
// The receive thread's read: begins only on a live unit (false once it is terminated); the unit
// counts as reading until EndUnitRead.
bool BeginUnitRead(UsbUnit* unit);
void EndUnitRead(UsbUnit* unit);
UCHAR UnitReading(UsbUnit* unit);
UCHAR CheckMediaConnected(HHBAdapter* adapter);
LONG CancelAllIoReqeuests(HHBAdapter* adapter);
void SuspendUsbDevice(HHBAdapter* adapter);
void UsbStop(HHBAdapter* adapter);

// Reads the halt flag (set under PendingCablesMutex).
bool AdapterHalting(HHBAdapter* adapter);
// Starts a system thread counted in as live first; false (count returned) when it cannot start.
bool StartCountedThread(HHBAdapter* adapter, PKSTART_ROUTINE routine, PVOID context);
using kernel::AtDispatch;
void IndicateStatus(HHBAdapter* adapter, NDIS_STATUS status);
// Adds to two statistics counters at once under CountersLock.
inline void AddToCounters(HHBAdapter* adapter, StatisticsCounter& good, ULONG goodCount, StatisticsCounter& bad,
                          ULONG badCount) {
  NdisAcquireSpinLock(&adapter->CountersLock);
  good += goodCount;
  bad += badCount;
  NdisReleaseSpinLock(&adapter->CountersLock);
}

// ---- cable units (units.cpp, control_threads.cpp, block_write.cpp) ----
// A unit whose receive thread cannot start is terminated and handed back in `withoutReceiver` for
// the caller to retire.
NDIS_STATUS AllocUsbUnit(HHBAdapter* adapter, CableDevice cable, UsbUnit** withoutReceiver);
// What WaitAllocThread is started with (freed by it).
struct PendingRegistration {
  HHBAdapter* Adapter;
  CableDevice Cable;
};
void WaitAllocThread(PVOID registration);
void CtrlCmdThread(PVOID unit);
void IntrThread(PVOID unit);
void LedThread(PVOID unit);
void WaitSendBlockThread(PVOID unit);
NTSTATUS InitializeLED(UsbUnit* unit);
void SetLED(UsbUnit* unit, UCHAR value);
// LED state 0 and the LED on (linked); LED state 4 or 8 and the LED on (not linked).
void LedOffAfterLink(UsbUnit* unit);
void LedNotLinked(UsbUnit* unit);
// Sets the terminated flag, clears the connected flag and cancels all of the cable's I/O; returns
// once the receive thread's read (if one was under way) has returned.
void TerminateUnit(UsbUnit* unit);
UCHAR UsbUnitConnected(UsbUnit* unit);
void SetUsbUnitConnected(UsbUnit* unit, UCHAR connected);
// Waits for the unit's references to go, frees it, and tells the protocols when no cable is left connected.
void RetireUnit(UsbUnit* unit);
// True when some live unit holds `cable`.
bool CableHasLiveUnit(HHBAdapter* adapter, CableDevice cable);

// ---- writes to a cable (block_write.cpp) ----
enum class WriteResult { Skipped, Delivered, Failed };
// Writes `length` bytes of `area` to the unit under its write mutex if it is connected; a failure is
// handled after the mutex is released. `*referenceHandedOff` is set when a write waiter took the
// caller's reference to the unit.
WriteResult WriteBlock(UsbUnit* unit, AreaHold* hold, PUCHAR data, ULONG length, bool* referenceHandedOff);
void ReleaseAreaHold(HHBAdapter* adapter, AreaHold* hold);
bool AreaHeld(HHBAdapter* adapter, AreaHold* hold);

// ---- data path (send_path.cpp, receive_path.cpp) ----
NDIS_STATUS HHBSend(NDIS_HANDLE miniportAdapterContext, PNDIS_PACKET packet, UINT flags);
NDIS_STATUS HHBTransferData(PNDIS_PACKET packet, PUINT bytesTransferred, NDIS_HANDLE miniportAdapterContext,
                            NDIS_HANDLE miniportReceiveContext, UINT byteOffset, UINT bytesToTransfer);
// Empties the send queue and completes what it held with NDIS_STATUS_FAILURE.
void EmptySendQueue(HHBAdapter* adapter);
void CompletePackets(HHBAdapter* adapter, PNDIS_PACKET* packets, ULONG count, NDIS_STATUS status);
void SendPacketThread(PVOID adapter);
void RcvPacketThread(PVOID unit);
UCHAR FilterPacketReceived(HHBAdapter* adapter, const UCHAR* destination, const UCHAR* currentAddress);

}  // namespace netbulk
