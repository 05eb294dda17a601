// NDIS packets and their buffer chains: what a protocol hands a miniport to send and what a miniport
// copies received bytes into. Packets and buffers come from pools whose blocks are tagged pool
// memory ("NDpk", "NDbf"), so a test's leak audit sees what a driver forgot to free.
#pragma once

#include "kernel/pool.h"
#include "kernel/status.h"

using NDIS_STATUS = NTSTATUS;
using PNDIS_STATUS = NDIS_STATUS*;
using NDIS_HANDLE = PVOID;
using PNDIS_HANDLE = NDIS_HANDLE*;

// One piece of a packet's data: `ByteCount` bytes at `VirtualAddress`.
struct NDIS_BUFFER {
  NDIS_BUFFER* Next;
  PVOID VirtualAddress;
  UINT ByteCount;
  NDIS_HANDLE Pool;
};
using PNDIS_BUFFER = NDIS_BUFFER*;

struct NDIS_PACKET_PRIVATE {
  UINT PhysicalCount;  // buffers in the chain
  UINT TotalLength;    // bytes over the chain
  PNDIS_BUFFER Head;
  PNDIS_BUFFER Tail;
  NDIS_HANDLE Pool;
};

struct NDIS_PACKET {
  NDIS_PACKET_PRIVATE Private;
  UCHAR MiniportReserved[2 * sizeof(PVOID)];  // the miniport's while it owns the packet
  UCHAR WrapperReserved[2 * sizeof(PVOID)];
  UCHAR ProtocolReserved[1];  // as long as the pool's ProtocolReservedLength
};
using PNDIS_PACKET = NDIS_PACKET*;

enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

constexpr ULONG kNdisPacketTag = PoolTag("NDpk");
constexpr ULONG kNdisBufferTag = PoolTag("NDbf");

// ---- pools ----
void NdisAllocatePacketPool(PNDIS_STATUS status, PNDIS_HANDLE poolHandle, UINT numberOfDescriptors,
                            UINT protocolReservedLength);
// Freeing a pool that still has packets out is a violation.
void NdisFreePacketPool(NDIS_HANDLE poolHandle);
void NdisAllocatePacket(PNDIS_STATUS status, PNDIS_PACKET* packet, NDIS_HANDLE poolHandle);
// Frees the packet only; its buffers stay with the caller.
void NdisFreePacket(PNDIS_PACKET packet);
void NdisAllocateBufferPool(PNDIS_STATUS status, PNDIS_HANDLE poolHandle, UINT numberOfDescriptors);
void NdisFreeBufferPool(NDIS_HANDLE poolHandle);
// A buffer describing `length` bytes at `virtualAddress` (the memory stays the caller's).
void NdisAllocateBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE poolHandle, PVOID virtualAddress,
                        UINT length);
void NdisFreeBuffer(PNDIS_BUFFER buffer);

// ---- chains ----
void NdisChainBufferAtBack(PNDIS_PACKET packet, PNDIS_BUFFER buffer);
// Takes the first buffer off the chain (null when empty).
void NdisUnchainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER* buffer);
// Any out-parameter may be null.
void NdisQueryPacket(PNDIS_PACKET packet, PUINT physicalBufferCount, PUINT bufferCount, PNDIS_BUFFER* firstBuffer,
                     PUINT totalPacketLength);
void NdisQueryBuffer(PNDIS_BUFFER buffer, PVOID* virtualAddress, PUINT length);
// As NdisQueryBuffer; the address is null when the buffer cannot be mapped (never here).
void NdisQueryBufferSafe(PNDIS_BUFFER buffer, PVOID* virtualAddress, PUINT length, MM_PAGE_PRIORITY priority);
void NdisGetNextBuffer(PNDIS_BUFFER buffer, PNDIS_BUFFER* nextBuffer);
