// The bridge's records and the routines its parts share.
//
// Lock order: BindingsLock -> a binding's SendLock. StationLock, a binding's NoSendLock and its
// RequestLock are taken alone. No lock is held while calling NDIS.
#pragma once

#include <cstddef>

#include "kernel/kernel.h"
#include "kernel/lists.h"
#include "kernel/ndis_protocol.h"
#include "pathrelay/pathrelay.h"

namespace pathrelay {

constexpr UINT kHeaderSize = 14;
// A frame copy lives in its packet's protocol area behind the packet's bookkeeping.
constexpr UINT kProtocolAreaSize = 1532;
constexpr UINT kBookkeepingSize = 12;
constexpr UINT kFrameCopySize = kProtocolAreaSize - kBookkeepingSize;  // 1,520
constexpr UINT kFramePackets = 128;
constexpr UINT kFrameBuffers = 128;
constexpr int kRequestRecords = 10;
constexpr ULONG kAdapterNameSlots = 64;
constexpr ULONG kAdapterNameChars = 128;
constexpr USHORT kDeviceNameBytes = 256;
constexpr ULONG kStationsPerBlock = 64;
// Past 64 blocks (4,096 stations) a new station is not learned: random sources from a LAN would
// otherwise take memory until unload and slow every lookup.
constexpr ULONG kStationBlockLimit = 64;
constexpr ULONG kPromiscuousFilter = NDIS_PACKET_TYPE_PROMISCUOUS;

struct RouterBinding;

// The first bytes of a frame packet's protocol area: the frame's own buffer while a partial buffer
// describes only its data part (during the transfer), the binding whose pool it came from otherwise.
#pragma pack(push, 4)
struct FrameBookkeeping {
  union {
    PNDIS_BUFFER FrameBuffer;
    RouterBinding* Owner;
  };
  ULONG Reserved;
};
#pragma pack(pop)
static_assert(sizeof(FrameBookkeeping) == kBookkeepingSize);

struct RouterRequestRecord {
  NDIS_REQUEST Request;
  NDIS_EVENT Done;
  NDIS_STATUS Status;
  RouterRequestRecord* Next;
};

struct RouterGlobals;

struct RouterBinding {
  LIST_ENTRY Links;
  NDIS_STRING InstanceName;
  WCHAR DeviceName[kDeviceNameBytes / sizeof(WCHAR)];
  USHORT DeviceNameLength;  // bytes; 0 when the name was longer than the field
  ULONG PortIndex;
  LONG SendsOutstanding;  // sends chosen for this binding and not completed; under SendLock
  NDIS_SPIN_LOCK SendLock;
  NDIS_EVENT Event;  // open and close completions
  NDIS_STATUS OpenCloseStatus;
  NDIS_STATUS LastStatus;  // under NoSendLock
  NDIS_HANDLE PacketPool;
  NDIS_HANDLE BufferPool;
  NDIS_HANDLE BindContext;
  NDIS_HANDLE BindingHandle;
  RouterRequestRecord Requests[kRequestRecords];
  RouterRequestRecord* FreeRequests;  // under RequestLock
  NDIS_SPIN_LOCK RequestLock;
  UCHAR CurrentAddress[6];
  UCHAR NoSend;  // under NoSendLock
  NDIS_SPIN_LOCK NoSendLock;
  // What an unbind waits for before it closes and frees: sends chosen for this binding, and
  // packets of its pool (frames it received, wherever they went). Under SendLock.
  LONG PacketsOut;
  BOOLEAN Draining;
  NDIS_EVENT Drained;
  RouterGlobals* Globals;  // the machine's, so the data path need not look it up
};

struct StationEntry {
  ULONG PortIndex;
  UCHAR Address[6];
};

struct StationBlock {
  LIST_ENTRY Links;
  ULONG Used;
  StationEntry Entries[kStationsPerBlock];
};

struct RouterGlobals {
  PDRIVER_OBJECT DriverObject;
  NDIS_HANDLE ProtocolHandle;
  LIST_ENTRY Bindings;
  NDIS_SPIN_LOCK BindingsLock;
  ULONG BindingCount;  // under BindingsLock
  LIST_ENTRY StationBlocks;
  NDIS_SPIN_LOCK StationLock;
  ULONG StationBlockCount;  // under StationLock
  ULONG AdapterNameCount;   // under BindingsLock
  WCHAR AdapterNames[kAdapterNameSlots][kAdapterNameChars];
};

// The machine's globals (NDIS memory), null while the driver is not loaded there.
extern kernel::DriverGlobal<RouterGlobals*> Globals;

// ---- NDIS handlers ----
void RouterOpenAdapterComplete(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status, NDIS_STATUS openErrorStatus);
void RouterCloseAdapterComplete(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status);
void RouterSendComplete(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet, NDIS_STATUS status);
void ForwardFrame(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet, NDIS_STATUS status, UINT bytesTransferred);
void RouterResetComplete(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status);
void RouterRequestComplete(NDIS_HANDLE protocolBindingContext, PNDIS_REQUEST request, NDIS_STATUS status);
NDIS_STATUS RouterReceive(NDIS_HANDLE protocolBindingContext, NDIS_HANDLE macReceiveContext, PVOID headerBuffer,
                          UINT headerBufferSize, PVOID lookaheadBuffer, UINT lookaheadBufferSize, UINT packetSize);
void RouterReceiveComplete(NDIS_HANDLE protocolBindingContext);
void RouterStatus(NDIS_HANDLE protocolBindingContext, NDIS_STATUS generalStatus, PVOID statusBuffer,
                  UINT statusBufferSize);
void RouterStatusComplete(NDIS_HANDLE protocolBindingContext);
void RouterBindAdapter(PNDIS_STATUS status, NDIS_HANDLE bindContext, PNDIS_STRING deviceName, PVOID systemSpecific1,
                       PVOID systemSpecific2);
void RouterUnbindAdapter(PNDIS_STATUS status, NDIS_HANDLE protocolBindingContext, NDIS_HANDLE unbindContext);
NDIS_STATUS RouterPnPEvent(NDIS_HANDLE protocolBindingContext, PNET_PNP_EVENT netPnPEvent);
void RouterUnload(PDRIVER_OBJECT driverObject);

// ---- internal ----
bool RootNetHasNetbulk();
// Under StationLock: true when `address` is known (`entry` set); else `room` is the block with a
// free entry, or null when every block is full.
bool LookupStation(RouterGlobals* globals, const UCHAR* address, StationEntry** entry, StationBlock** room);
// Learns the frame's source on the binding's port when it is new; true when the frame may be
// forwarded (its source lives on this binding's port).
bool LearnSourceAddress(RouterBinding* binding, const UCHAR* frame);
// Sends `packet` to `target`, whose send count the caller raised when choosing it.
void SendFrame(RouterBinding* target, PNDIS_PACKET packet);
// A packet of `binding`'s pool with one buffer over `length` bytes of its frame copy; null when none.
PNDIS_PACKET AllocFramePacket(RouterBinding* binding, UINT length);
void FreeFramePacket(PNDIS_PACKET packet);
// Issues a request through one of the binding's request records and waits for it.
NDIS_STATUS RouterRequest(RouterBinding* binding, NDIS_REQUEST_TYPE type, NDIS_OID oid, PVOID buffer, UINT length);

// ---- helpers of the parts ----
FrameBookkeeping* BookkeepingOf(PNDIS_PACKET packet);
PUCHAR FrameOf(PNDIS_PACKET packet);
// Raises `target`'s send count; under BindingsLock, as the target is chosen.
void CountSendLocked(RouterBinding* target);
// Lowers it again when the send is over.
void SendDone(RouterBinding* target);
void SetNoSend(RouterBinding* binding, UCHAR noSend);

}  // namespace pathrelay
