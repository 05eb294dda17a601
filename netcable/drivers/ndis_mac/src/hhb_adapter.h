// The miniport's records: the driver block, the adapter context and the cable units, with the
// routines the driver's parts share.
//
// Lock order: nvkusb's queue mutex -> StateMutex -> ThreadCountMutex; the queue mutex ->
// PendingCablesMutex; per unit ControlMutex -> WriteMutex. Spin locks are innermost. Register and
// Deregister may run with the queue mutex held, so nothing here calls into nvkusb while holding
// StateMutex or PendingCablesMutex.
#pragma once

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
constexpr ULONG kMaxFrameSize = 1514;  // also the largest lookahead
constexpr ULONG kFramesPerBlock = 16;
constexpr ULONG kSendBlockSize = 4 + kFramesPerBlock * (4 + kMaxFrameSize);
constexpr ULONG kReceiveBufferSize = 24296;
constexpr int kPendingCableSlots = 64;
constexpr ULONG kHaltPollMicroseconds = 1'000'000;

struct HHBAdapter;

struct UsbUnit {
  HHBAdapter* Owner;
  CableDevice Cable;
  KSPIN_LOCK UnitLock;  // guards Busy
  UCHAR Busy;           // the link-up request is outstanding
  KMUTEX ControlMutex;  // serialises class requests and guards the LED state
  UCHAR LedState;
  UCHAR NoBlink;
  UCHAR Activity;
  KMUTEX WriteMutex;  // serialises bulk writes to this cable
  BulkWaitRecord BulkWait;
  UCHAR Connected;
  PUCHAR CurrentFrame;
  PUCHAR ReceiveBuffer;  // kReceiveBufferSize bytes, made by the receive thread
  LONG ReferenceCount;   // under the unit-list lock
  UCHAR Terminated;
  UsbUnit* Next;
};

struct HHBAdapter {
  NDIS_HANDLE MiniportAdapterHandle;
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
  UCHAR SendThreadRunning;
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
  UCHAR SendBlock[kSendBlockSize];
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
UCHAR CheckMediaConnected(HHBAdapter* adapter);
LONG CancelAllIoReqeuests(HHBAdapter* adapter);
void SuspendUsbDevice(HHBAdapter* adapter);
void UsbStop(HHBAdapter* adapter);

// ---- data path (data_path.cpp) ----
NDIS_STATUS HHBSend(NDIS_HANDLE miniportAdapterContext, PNDIS_PACKET packet, UINT flags);
NDIS_STATUS HHBTransferData(PNDIS_PACKET packet, PUINT bytesTransferred, NDIS_HANDLE miniportAdapterContext,
                            NDIS_HANDLE miniportReceiveContext, UINT byteOffset, UINT bytesToTransfer);
void EmptySendQueue(HHBAdapter* adapter);

}  // namespace netbulk
