// The NDIS 5 protocol interface: registration, binding to adapters, requests, sends, events and the
// PnP events a protocol is told about. The machine's binding manager (kernel/ndis_edge.h) calls a
// registered protocol's BindAdapter for every running adapter and each new one, and its UnbindAdapter
// before an adapter halts or goes away and when the protocol deregisters.
//
// Open, close, request, send and transfer-data each finish at once or answer NDIS_STATUS_PENDING and
// finish later through the protocol's completion handler for it.
#pragma once

#include "kernel/ndis.h"

// ---- requests ----
enum NDIS_REQUEST_TYPE {
  NdisRequestQueryInformation = 0,
  NdisRequestSetInformation = 1,
  NdisRequestQueryStatistics = 2,
};

struct NDIS_REQUEST {
  UCHAR MacReserved[4 * sizeof(PVOID)];
  NDIS_REQUEST_TYPE RequestType;
  union {
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      UINT InformationBufferLength;
      UINT BytesWritten;
      UINT BytesNeeded;
    } QUERY_INFORMATION;
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      UINT InformationBufferLength;
      UINT BytesRead;
      UINT BytesNeeded;
    } SET_INFORMATION;
  } DATA;
};
using PNDIS_REQUEST = NDIS_REQUEST*;

// ---- PnP events ----
// Codes come from outside the protocol, so any value is representable.
enum NET_PNP_EVENT_CODE : int {
  NetEventSetPower = 0,
  NetEventQueryPower = 1,
  NetEventQueryRemoveDevice = 2,
  NetEventCancelRemoveDevice = 3,
  NetEventReconfigure = 4,
  NetEventBindList = 5,
  NetEventBindsComplete = 6,
  NetEventPnPCapabilities = 7,
  NetEventMaximum = 8,
};

enum NET_DEVICE_POWER_STATE {
  NetDeviceStateUnspecified = 0,
  NetDeviceStateD0 = 1,
  NetDeviceStateD1 = 2,
  NetDeviceStateD2 = 3,
  NetDeviceStateD3 = 4,
};

// For NetEventSetPower and NetEventQueryPower, `Buffer` holds a NET_DEVICE_POWER_STATE.
struct NET_PNP_EVENT {
  NET_PNP_EVENT_CODE NetEvent;
  PVOID Buffer;
  ULONG BufferLength;
  ULONG_PTR NdisReserved[4];
  ULONG_PTR TransportReserved[4];
};
using PNET_PNP_EVENT = NET_PNP_EVENT*;

// ---- the protocol's handlers (NDIS 5.0; connection-oriented ones are not offered) ----
struct STRING;
using PSTRING = STRING*;

using OPEN_ADAPTER_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status,
                                               NDIS_STATUS openErrorStatus);
using CLOSE_ADAPTER_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status);
using SEND_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet, NDIS_STATUS status);
using TRANSFER_DATA_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet,
                                                NDIS_STATUS status, UINT bytesTransferred);
using RESET_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, NDIS_STATUS status);
using REQUEST_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, PNDIS_REQUEST request,
                                          NDIS_STATUS status);
using RECEIVE_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE protocolBindingContext, NDIS_HANDLE macReceiveContext,
                                        PVOID headerBuffer, UINT headerBufferSize, PVOID lookaheadBuffer,
                                        UINT lookaheadBufferSize, UINT packetSize);
using RECEIVE_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext);
using STATUS_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext, NDIS_STATUS generalStatus, PVOID statusBuffer,
                                UINT statusBufferSize);
using STATUS_COMPLETE_HANDLER = void (*)(NDIS_HANDLE protocolBindingContext);
using RECEIVE_PACKET_HANDLER = int (*)(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet);
using BIND_HANDLER = void (*)(PNDIS_STATUS status, NDIS_HANDLE bindContext, PNDIS_STRING deviceName,
                              PVOID systemSpecific1, PVOID systemSpecific2);
using UNBIND_HANDLER = void (*)(PNDIS_STATUS status, NDIS_HANDLE protocolBindingContext, NDIS_HANDLE unbindContext);
using PNP_EVENT_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE protocolBindingContext, PNET_PNP_EVENT netPnPEvent);
using UNLOAD_PROTOCOL_HANDLER = void (*)();

struct NDIS_PROTOCOL_CHARACTERISTICS {
  UCHAR MajorNdisVersion;
  UCHAR MinorNdisVersion;
  USHORT Filler;
  UINT Reserved;
  OPEN_ADAPTER_COMPLETE_HANDLER OpenAdapterCompleteHandler;
  CLOSE_ADAPTER_COMPLETE_HANDLER CloseAdapterCompleteHandler;
  SEND_COMPLETE_HANDLER SendCompleteHandler;
  TRANSFER_DATA_COMPLETE_HANDLER TransferDataCompleteHandler;
  RESET_COMPLETE_HANDLER ResetCompleteHandler;
  REQUEST_COMPLETE_HANDLER RequestCompleteHandler;
  RECEIVE_HANDLER ReceiveHandler;
  RECEIVE_COMPLETE_HANDLER ReceiveCompleteHandler;
  STATUS_HANDLER StatusHandler;
  STATUS_COMPLETE_HANDLER StatusCompleteHandler;
  NDIS_STRING Name;
  RECEIVE_PACKET_HANDLER ReceivePacketHandler;
  BIND_HANDLER BindAdapterHandler;
  UNBIND_HANDLER UnbindAdapterHandler;
  PNP_EVENT_HANDLER PnPEventHandler;
  UNLOAD_PROTOCOL_HANDLER UnloadHandler;
};
using PNDIS_PROTOCOL_CHARACTERISTICS = NDIS_PROTOCOL_CHARACTERISTICS*;

// ---- registration ----
// NDIS 4 or 5 characteristics with a name and the bind, unbind, receive and completion handlers.
// The protocol handle is written before the first BindAdapter, which may come before this returns.
void NdisRegisterProtocol(PNDIS_STATUS status, PNDIS_HANDLE ndisProtocolHandle,
                          PNDIS_PROTOCOL_CHARACTERISTICS protocolCharacteristics, UINT characteristicsLength);
// Unbinds every open binding of the protocol through its UnbindAdapter first; NDIS_STATUS_FAILURE
// (the protocol stays registered) when one of them stays open.
void NdisDeregisterProtocol(PNDIS_STATUS status, NDIS_HANDLE ndisProtocolHandle);

// ---- bindings ----
// Opens the adapter named `adapterName` (as BindAdapter was given it) for the protocol, choosing the
// adapter's medium from `mediumArray` (NDIS_STATUS_UNSUPPORTED_MEDIA when it is not there;
// NDIS_STATUS_ADAPTER_NOT_FOUND when no running adapter has that name). The binding handle is written
// also when the open pends.
void NdisOpenAdapter(PNDIS_STATUS status, PNDIS_STATUS openErrorStatus, PNDIS_HANDLE ndisBindingHandle,
                     PUINT selectedMediumIndex, PNDIS_MEDIUM mediumArray, UINT mediumArraySize,
                     NDIS_HANDLE ndisProtocolHandle, NDIS_HANDLE protocolBindingContext, PNDIS_STRING adapterName,
                     UINT openOptions, PSTRING addressingInformation);
// Ends the binding once no indication runs on it and the transfers they began have completed.
// Closing with sends still in the miniport is a violation.
void NdisCloseAdapter(PNDIS_STATUS status, NDIS_HANDLE ndisBindingHandle);
// Queries or sets through the miniport. Setting OID_GEN_CURRENT_PACKET_FILTER records this binding's
// filter and sets the OR of every binding's filter on the adapter. One request runs in a miniport
// at a time; a later one waits for it (PASSIVE_LEVEL only).
void NdisRequest(PNDIS_STATUS status, NDIS_HANDLE ndisBindingHandle, PNDIS_REQUEST ndisRequest);
// Hands the packet to the miniport (at most DISPATCH_LEVEL); NDIS_STATUS_PENDING: SendComplete follows.
void NdisSend(PNDIS_STATUS status, NDIS_HANDLE ndisBindingHandle, PNDIS_PACKET packet);
// The adapter's friendly name in NDIS memory, which the caller frees with NdisFreeString.
NDIS_STATUS NdisQueryAdapterInstanceName(PNDIS_STRING adapterInstanceName, NDIS_HANDLE ndisBindingHandle);
void NdisFreeString(NDIS_STRING string);

// ---- events (wait at PASSIVE_LEVEL) ----
struct NDIS_EVENT {
  KEVENT Event;
};
using PNDIS_EVENT = NDIS_EVENT*;

void NdisInitializeEvent(PNDIS_EVENT event);
void NdisSetEvent(PNDIS_EVENT event);
void NdisResetEvent(PNDIS_EVENT event);
// Waits at most `millisecondsToWait` (0: for ever); TRUE when the event was signalled.
BOOLEAN NdisWaitEvent(PNDIS_EVENT event, UINT millisecondsToWait);

// ---- memory: untagged NDIS memory is pool tag "Ddk " ----
using NDIS_PHYSICAL_ADDRESS = LARGE_INTEGER;
constexpr ULONG kNdisUntaggedTag = PoolTag("Ddk ");
inline NDIS_PHYSICAL_ADDRESS NdisPhysicalAddressConst(ULONG low, LONG high) {
  NDIS_PHYSICAL_ADDRESS address;
  address.u.LowPart = low;
  address.u.HighPart = high;
  return address;
}
NDIS_STATUS NdisAllocateMemory(PVOID* virtualAddress, UINT length, UINT memoryFlags,
                               NDIS_PHYSICAL_ADDRESS highestAcceptableAddress);

// ---- packets and buffers beside kernel/ndis_packet.h ----
// A buffer describing `length` bytes of `memoryDescriptor` (another buffer) from `offset` on.
// NDIS_STATUS_FAILURE when that range lies outside it.
void NdisCopyBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE poolHandle, PVOID memoryDescriptor,
                    UINT offset, UINT length);
void NdisChainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER buffer);
// Copies up to `bytesToCopy` bytes from `source` (from `sourceOffset`) into `destination` (from
// `destinationOffset`), as far as both chains reach.
void NdisCopyFromPacketToPacket(PNDIS_PACKET destination, UINT destinationOffset, UINT bytesToCopy,
                                PNDIS_PACKET source, UINT sourceOffset, PUINT bytesCopied);
// Packets of the pool handed out and not yet freed.
UINT NdisPacketPoolUsage(NDIS_HANDLE poolHandle);

// ---- the miniport's side of requests and transfers that it answered with NDIS_STATUS_PENDING ----
void NdisMQueryInformationComplete(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS status);
void NdisMSetInformationComplete(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS status);
void NdisMTransferDataComplete(NDIS_HANDLE miniportAdapterHandle, PNDIS_PACKET packet, NDIS_STATUS status,
                               UINT bytesTransferred);
