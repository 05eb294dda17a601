// The NDIS 5 miniport interface: registration, attributes, configuration, memory, locks, sleeps.
// The edge that drives a miniport (adapters, requests, power) is kernel/ndis_edge.h.
#pragma once

#include "kernel/device.h"
#include "kernel/ndis_oids.h"
#include "kernel/ndis_packet.h"
#include "kernel/pool.h"
#include "kernel/strings.h"
#include "kernel/sync.h"

using NDIS_STATUS = NTSTATUS;
using PNDIS_STATUS = NDIS_STATUS*;
using NDIS_HANDLE = PVOID;
using PNDIS_HANDLE = NDIS_HANDLE*;
using NDIS_OID = ULONG;
using NDIS_STRING = UNICODE_STRING;
using PNDIS_STRING = NDIS_STRING*;

#define NDIS_STRING_CONST(text) RTL_CONSTANT_STRING(u"" text)

constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = 0;
constexpr NDIS_STATUS NDIS_STATUS_PENDING = STATUS_PENDING;
constexpr NDIS_STATUS NDIS_STATUS_NOT_ACCEPTED = 0x00010003;
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_CONNECT = NtStatus(0x4001000B);
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_DISCONNECT = NtStatus(0x4001000C);
constexpr NDIS_STATUS NDIS_STATUS_RESET_START = NtStatus(0x40010004);
constexpr NDIS_STATUS NDIS_STATUS_RESET_END = NtStatus(0x40010005);
constexpr NDIS_STATUS NDIS_STATUS_FAILURE = STATUS_UNSUCCESSFUL;
constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = STATUS_INSUFFICIENT_RESOURCES;
constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = STATUS_NOT_SUPPORTED;
constexpr NDIS_STATUS NDIS_STATUS_BAD_VERSION = NtStatus(0xC0010004);
constexpr NDIS_STATUS NDIS_STATUS_BAD_CHARACTERISTICS = NtStatus(0xC0010005);
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_FOUND = NtStatus(0xC0010006);
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_READY = NtStatus(0xC0010011);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = NtStatus(0xC0010014);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_DATA = NtStatus(0xC0010015);
constexpr NDIS_STATUS NDIS_STATUS_BUFFER_TOO_SHORT = NtStatus(0xC0010016);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_OID = NtStatus(0xC0010017);
constexpr NDIS_STATUS NDIS_STATUS_UNSUPPORTED_MEDIA = NtStatus(0xC001001E);
constexpr NDIS_STATUS NDIS_STATUS_NO_CABLE = NtStatus(0xC001001F);
constexpr NDIS_STATUS NDIS_STATUS_RESET_IN_PROGRESS = NtStatus(0xC001000D);

enum NDIS_MEDIUM {
  NdisMedium802_3 = 0,
  NdisMedium802_5 = 1,
  NdisMediumFddi = 2,
  NdisMediumWan = 3,
  NdisMediumLocalTalk = 4,
  NdisMediumDix = 5,
};
using PNDIS_MEDIUM = NDIS_MEDIUM*;

enum NDIS_INTERFACE_TYPE { NdisInterfaceInternal = 0, NdisInterfaceIsa = 1, NdisInterfacePci = 5 };

constexpr ULONG NDIS_ATTRIBUTE_IGNORE_PACKET_TIMEOUT = 0x00000001;
constexpr ULONG NDIS_ATTRIBUTE_IGNORE_REQUEST_TIMEOUT = 0x00000002;
constexpr ULONG NDIS_ATTRIBUTE_BUS_MASTER = 0x00000008;
constexpr ULONG NDIS_ATTRIBUTE_DESERIALIZE = 0x00000100;


using W_CHECK_FOR_HANG_HANDLER = BOOLEAN (*)(NDIS_HANDLE miniportAdapterContext);
using W_DISABLE_INTERRUPT_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext);
using W_ENABLE_INTERRUPT_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext);
using W_HALT_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext);
using W_HANDLE_INTERRUPT_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext);
using W_INITIALIZE_HANDLER = NDIS_STATUS (*)(PNDIS_STATUS openErrorStatus, PUINT selectedMediumIndex,
                                             PNDIS_MEDIUM mediumArray, UINT mediumArraySize,
                                             NDIS_HANDLE miniportAdapterHandle,
                                             NDIS_HANDLE wrapperConfigurationContext);
using W_ISR_HANDLER = void (*)(PBOOLEAN interruptRecognized, PBOOLEAN queueMiniportHandleInterrupt,
                               NDIS_HANDLE miniportAdapterContext);
using W_QUERY_INFORMATION_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid,
                                                    PVOID informationBuffer, ULONG informationBufferLength,
                                                    PULONG bytesWritten, PULONG bytesNeeded);
using W_RECONFIGURE_HANDLER = NDIS_STATUS (*)(PNDIS_STATUS openErrorStatus, NDIS_HANDLE miniportAdapterContext,
                                              NDIS_HANDLE wrapperConfigurationContext);
using W_RESET_HANDLER = NDIS_STATUS (*)(PBOOLEAN addressingReset, NDIS_HANDLE miniportAdapterContext);
using W_SEND_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE miniportAdapterContext, PNDIS_PACKET packet, UINT flags);
using W_SET_INFORMATION_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid,
                                                  PVOID informationBuffer, ULONG informationBufferLength,
                                                  PULONG bytesRead, PULONG bytesNeeded);
using W_TRANSFER_DATA_HANDLER = NDIS_STATUS (*)(PNDIS_PACKET packet, PUINT bytesTransferred,
                                                NDIS_HANDLE miniportAdapterContext,
                                                NDIS_HANDLE miniportReceiveContext, UINT byteOffset,
                                                UINT bytesToTransfer);
using W_RETURN_PACKET_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext, PNDIS_PACKET packet);
using W_SEND_PACKETS_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext, PNDIS_PACKET* packetArray,
                                        UINT numberOfPackets);
using W_ALLOCATE_COMPLETE_HANDLER = void (*)(NDIS_HANDLE miniportAdapterContext, PVOID virtualAddress,
                                             PVOID physicalAddress, ULONG length, PVOID context);

// Connection-oriented handlers are not offered: a miniport leaves them out.
struct NDIS_MINIPORT_CHARACTERISTICS {
  UCHAR MajorNdisVersion;
  UCHAR MinorNdisVersion;
  UINT Reserved;
  W_CHECK_FOR_HANG_HANDLER CheckForHangHandler;
  W_DISABLE_INTERRUPT_HANDLER DisableInterruptHandler;
  W_ENABLE_INTERRUPT_HANDLER EnableInterruptHandler;
  W_HALT_HANDLER HaltHandler;
  W_HANDLE_INTERRUPT_HANDLER HandleInterruptHandler;
  W_INITIALIZE_HANDLER InitializeHandler;
  W_ISR_HANDLER ISRHandler;
  W_QUERY_INFORMATION_HANDLER QueryInformationHandler;
  W_RECONFIGURE_HANDLER ReconfigureHandler;
  W_RESET_HANDLER ResetHandler;
  W_SEND_HANDLER SendHandler;
  W_SET_INFORMATION_HANDLER SetInformationHandler;
  W_TRANSFER_DATA_HANDLER TransferDataHandler;
  W_RETURN_PACKET_HANDLER ReturnPacketHandler;
  W_SEND_PACKETS_HANDLER SendPacketsHandler;
  W_ALLOCATE_COMPLETE_HANDLER AllocateCompleteHandler;
};
using PNDIS_MINIPORT_CHARACTERISTICS = NDIS_MINIPORT_CHARACTERISTICS*;

// ---- driver registration ----
// `systemSpecific1` is the driver object, `systemSpecific2` its registry path; NDIS takes over the
// driver's unload routine (it halts the driver's adapters first; see NdisMRegisterUnloadHandler).
void NdisMInitializeWrapper(PNDIS_HANDLE wrapperHandle, PVOID systemSpecific1, PVOID systemSpecific2,
                            PVOID systemSpecific3);
NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE wrapperHandle, PNDIS_MINIPORT_CHARACTERISTICS characteristics,
                                  UINT characteristicsLength);
void NdisMRegisterUnloadHandler(NDIS_HANDLE wrapperHandle, PDRIVER_UNLOAD unloadHandler);
void NdisTerminateWrapper(NDIS_HANDLE wrapperHandle, PVOID systemSpecific);
void NdisMSetAttributesEx(NDIS_HANDLE miniportAdapterHandle, NDIS_HANDLE miniportAdapterContext,
                          UINT checkForHangTimeInSeconds, ULONG attributeFlags, NDIS_INTERFACE_TYPE adapterType);

// ---- configuration: the adapter's driver key ----
enum NDIS_PARAMETER_TYPE {
  NdisParameterInteger = 0,
  NdisParameterHexInteger = 1,
  NdisParameterString = 2,
  NdisParameterMultiString = 3,
  NdisParameterBinary = 4,
};

struct BINARY_DATA {
  USHORT Length;
  PVOID Buffer;
};

struct NDIS_CONFIGURATION_PARAMETER {
  NDIS_PARAMETER_TYPE ParameterType;
  union {
    ULONG IntegerData;
    NDIS_STRING StringData;
    BINARY_DATA BinaryData;
  } ParameterData;
};
using PNDIS_CONFIGURATION_PARAMETER = NDIS_CONFIGURATION_PARAMETER*;

void NdisOpenConfiguration(PNDIS_STATUS status, PNDIS_HANDLE configurationHandle,
                           NDIS_HANDLE wrapperConfigurationContext);
// A value is answered in its own type: REG_SZ as the type asked for (a string, or a decimal or hex
// number), REG_DWORD as an integer, REG_MULTI_SZ as a multi-string, REG_BINARY as binary data. The
// answer stays valid until the configuration is closed. NDIS_STATUS_FAILURE when missing.
void NdisReadConfiguration(PNDIS_STATUS status, PNDIS_CONFIGURATION_PARAMETER* parameterValue,
                           NDIS_HANDLE configurationHandle, PNDIS_STRING keyword, NDIS_PARAMETER_TYPE parameterType);
void NdisWriteConfiguration(PNDIS_STATUS status, NDIS_HANDLE configurationHandle, PNDIS_STRING keyword,
                            PNDIS_CONFIGURATION_PARAMETER parameterValue);
// The "NetworkAddress" string as bytes, two hex digits each (either case). Missing, empty or not
// whole pairs of hex digits: NDIS_STATUS_FAILURE.
void NdisReadNetworkAddress(PNDIS_STATUS status, PVOID* networkAddress, PUINT networkAddressLength,
                            NDIS_HANDLE configurationHandle);
void NdisCloseConfiguration(NDIS_HANDLE configurationHandle);

// ---- memory ----
NDIS_STATUS NdisAllocateMemoryWithTag(PVOID* virtualAddress, UINT length, ULONG tag);
// `length` must be the allocated length.
void NdisFreeMemory(PVOID virtualAddress, UINT length, UINT memoryFlags);
inline void NdisZeroMemory(PVOID destination, SIZE_T length) { RtlZeroMemory(destination, length); }
inline void NdisMoveMemory(PVOID destination, const void* source, SIZE_T length) {
  RtlCopyMemory(destination, source, length);
}

// ---- spin locks ----
struct NDIS_SPIN_LOCK {
  KSPIN_LOCK SpinLock;
  KIRQL OldIrql;
};
using PNDIS_SPIN_LOCK = NDIS_SPIN_LOCK*;

void NdisAllocateSpinLock(PNDIS_SPIN_LOCK lock);
void NdisFreeSpinLock(PNDIS_SPIN_LOCK lock);
void NdisAcquireSpinLock(PNDIS_SPIN_LOCK lock);
void NdisReleaseSpinLock(PNDIS_SPIN_LOCK lock);
void NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK lock);
void NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK lock);

// ---- time ----
// Sleeps (scaled); PASSIVE_LEVEL only.
void NdisMSleep(ULONG microseconds);
// Busy-waits (scaled); allowed at DISPATCH_LEVEL.
void NdisStallExecution(UINT microseconds);

// ---- the data path (kernel/ndis_edge.h binds the protocols that these reach) ----
// Completes a packet the send handler answered with NDIS_STATUS_PENDING; at most DISPATCH_LEVEL.
// Completing a packet that is not pending is a violation.
void NdisMSendComplete(NDIS_HANDLE miniportAdapterHandle, PNDIS_PACKET packet, NDIS_STATUS status);
// Indicates one Ethernet frame to every bound protocol, synchronously, at DISPATCH_LEVEL. While it
// runs, a protocol may call NdisTransferData with `miniportReceiveContext`.
void NdisMEthIndicateReceive(NDIS_HANDLE miniportAdapterHandle, NDIS_HANDLE miniportReceiveContext,
                             PVOID headerBuffer, UINT headerBufferSize, PVOID lookaheadBuffer,
                             UINT lookaheadBufferSize, UINT packetSize);
void NdisMEthIndicateReceiveComplete(NDIS_HANDLE miniportAdapterHandle);
void NdisMIndicateStatus(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS generalStatus, PVOID statusBuffer,
                         UINT statusBufferSize);
void NdisMIndicateStatusComplete(NDIS_HANDLE miniportAdapterHandle);
// The protocol's side: copies the indicated frame's bytes past the header, from `byteOffset` on, into
// `packet` through the miniport's transfer-data handler. Refused (NDIS_STATUS_FAILURE) outside an
// indication of that binding's adapter with that context.
void NdisTransferData(PNDIS_STATUS status, NDIS_HANDLE bindingHandle, NDIS_HANDLE macReceiveContext,
                      UINT byteOffset, UINT bytesToTransfer, PNDIS_PACKET packet, PUINT bytesTransferred);

inline void NdisInitUnicodeString(PNDIS_STRING destination, PCWSTR source) { RtlInitUnicodeString(destination, source); }
