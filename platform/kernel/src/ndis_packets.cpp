// NDIS packet and buffer pools, buffer chains, their queries and copies.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>

#include "kernel/ndis_protocol.h"
#include "kernel/simulation.h"

namespace {

constexpr ULONG kPoolRecordTag = PoolTag("NDpl");

// A pool only counts what it handed out; its packets and buffers are single pool blocks. A packet
// pool hands out at most its number of descriptors; buffer pools, as on NT, are not limited.
struct DescriptorPool {
  // Changed with interlocked operations, since packets and buffers may come and go on several
  // threads at once.
  LONG Outstanding;
  LONG Capacity;  // 0: no limit
  UINT ProtocolReservedLength;
};

// Serves both kinds of pool. When memory runs out it returns null with a resources status, and the
// callers store that null as the handle.
DescriptorPool* NewPool(PNDIS_STATUS status, UINT capacity, UINT protocolReservedLength) {
  auto* pool = static_cast<DescriptorPool*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DescriptorPool), kPoolRecordTag));
  *status = pool ? NDIS_STATUS_SUCCESS : NDIS_STATUS_RESOURCES;
  if (pool) {
    pool->Outstanding = 0;
    pool->Capacity = static_cast<LONG>(capacity);
    pool->ProtocolReservedLength = protocolReservedLength;
  }
  return pool;
}

// Descriptors must come back before their pool goes, because NdisFreePacket and NdisFreeBuffer
// write to the pool's count. Any still out are reported; a null handle is ignored.
void FreePool(NDIS_HANDLE handle, const char* what) {
  auto* pool = static_cast<DescriptorPool*>(handle);
  if (!pool) return;
  if (pool->Outstanding != 0)
    kernel::ReportViolation(std::string(what) + " freed with " + std::to_string(pool->Outstanding) + " still out");
  ExFreePoolWithTag(pool, kPoolRecordTag);
}

}  // namespace

void NdisAllocatePacketPool(PNDIS_STATUS status, PNDIS_HANDLE poolHandle, UINT numberOfDescriptors,
                            UINT protocolReservedLength) {
  *poolHandle = NewPool(status, numberOfDescriptors, protocolReservedLength);
}

void NdisFreePacketPool(NDIS_HANDLE poolHandle) { FreePool(poolHandle, "a packet pool"); }

void NdisAllocatePacket(PNDIS_STATUS status, PNDIS_PACKET* packet, NDIS_HANDLE poolHandle) {
  auto* pool = static_cast<DescriptorPool*>(poolHandle);
  *packet = nullptr;
  *status = NDIS_STATUS_RESOURCES;
  // Counts first and checks after, so two threads cannot both take the last descriptor. With a
  // capacity of 2 and 2 out, the increment yields 3, which is undone and refused.
  if (InterlockedIncrement(&pool->Outstanding) > pool->Capacity && pool->Capacity != 0) {
    InterlockedDecrement(&pool->Outstanding);
    return;
  }
  // The protocol's reserved bytes follow the fixed part in the same block: a reserve of 16 gives
  // the offset plus 16. At least one byte is kept for it.
  const std::size_t size = offsetof(NDIS_PACKET, ProtocolReserved) + (pool->ProtocolReservedLength ? pool->ProtocolReservedLength : 1);
  *packet = static_cast<PNDIS_PACKET>(ExAllocatePoolWithTag(NonPagedPool, size, kNdisPacketTag));
  if (!*packet) {
    InterlockedDecrement(&pool->Outstanding);
    return;
  }
  // Gives an empty chain, with null Head and Tail and zero totals, which the chaining routines
  // rely on. It has to precede the store of Pool, or it would wipe it.
  RtlZeroMemory(*packet, size);
  (*packet)->Private.Pool = pool;
  *status = NDIS_STATUS_SUCCESS;
}

UINT NdisPacketPoolUsage(NDIS_HANDLE poolHandle) {
  // An atomic read, as other threads may be changing the count. It can briefly include an
  // allocation that is about to be refused.
  return static_cast<UINT>(std::atomic_ref<LONG>(static_cast<DescriptorPool*>(poolHandle)->Outstanding).load());
}

// The count is lowered first because the pool is found through the packet. Buffers still chained
// are not freed, so the caller must unchain them beforehand.
void NdisFreePacket(PNDIS_PACKET packet) {
  InterlockedDecrement(&static_cast<DescriptorPool*>(packet->Private.Pool)->Outstanding);
  ExFreePoolWithTag(packet, kNdisPacketTag);
}

void NdisAllocateBufferPool(PNDIS_STATUS status, PNDIS_HANDLE poolHandle, UINT /*numberOfDescriptors*/) {
  *poolHandle = NewPool(status, 0, 0);
}

void NdisFreeBufferPool(NDIS_HANDLE poolHandle) { FreePool(poolHandle, "a buffer pool"); }

// Describes the caller's memory without copying it, so that memory must outlive the buffer. No
// limit is checked, and only a successful allocation is counted.
void NdisAllocateBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE poolHandle, PVOID virtualAddress,
                        UINT length) {
  *buffer = static_cast<PNDIS_BUFFER>(ExAllocatePoolWithTag(NonPagedPool, sizeof(NDIS_BUFFER), kNdisBufferTag));
  if (!*buffer) {
    *status = NDIS_STATUS_RESOURCES;
    return;
  }
  **buffer = {nullptr, virtualAddress, length, poolHandle};
  InterlockedIncrement(&static_cast<DescriptorPool*>(poolHandle)->Outstanding);
  *status = NDIS_STATUS_SUCCESS;
}

// Makes a second descriptor over part of the source's memory; no bytes are copied, and the
// source's memory must stay valid for both.
void NdisCopyBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE poolHandle, PVOID memoryDescriptor,
                    UINT offset, UINT length) {
  const auto* source = static_cast<const NDIS_BUFFER*>(memoryDescriptor);
  *buffer = nullptr;
  // Subtracts rather than adds, because offset + length could wrap: 10 + 0xFFFFFFF8 would come to
  // 2 and pass. An empty range at the very end is allowed.
  if (offset > source->ByteCount || length > source->ByteCount - offset) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  NdisAllocateBuffer(status, buffer, poolHandle, static_cast<PUCHAR>(source->VirtualAddress) + offset, length);
}

void NdisFreeBuffer(PNDIS_BUFFER buffer) {
  InterlockedDecrement(&static_cast<DescriptorPool*>(buffer->Pool)->Outstanding);
  ExFreePoolWithTag(buffer, kNdisBufferTag);
}

// Adds exactly one buffer: its Next is overwritten, so anything that was linked behind it is not
// carried along. The totals are kept here so that NdisQueryPacket need not walk the chain.
void NdisChainBufferAtBack(PNDIS_PACKET packet, PNDIS_BUFFER buffer) {
  auto& chain = packet->Private;
  buffer->Next = nullptr;
  if (chain.Tail)
    chain.Tail->Next = buffer;
  else
    chain.Head = buffer;
  chain.Tail = buffer;
  ++chain.PhysicalCount;
  chain.TotalLength += buffer->ByteCount;
}

void NdisChainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER buffer) {
  auto& chain = packet->Private;
  buffer->Next = chain.Head;
  chain.Head = buffer;
  // The first buffer of an empty chain is also its last; without this, a later
  // NdisChainBufferAtBack would overwrite Head and lose it.
  if (!chain.Tail) chain.Tail = buffer;
  ++chain.PhysicalCount;
  chain.TotalLength += buffer->ByteCount;
}

void NdisCopyFromPacketToPacket(PNDIS_PACKET destination, UINT destinationOffset, UINT bytesToCopy,
                                PNDIS_PACKET source, UINT sourceOffset, PUINT bytesCopied) {
  // A cursor over a chain: the buffer it stands in and the offset inside that buffer.
  struct Cursor {
    PNDIS_BUFFER buffer;
    UINT offset;
    void skipFull() {
      // A loop, so that empty buffers and offsets beyond several buffers are passed: offset 70
      // over buffers of 50 and 40 ends at 20 in the second.
      while (buffer && offset >= buffer->ByteCount) {
        offset -= buffer->ByteCount;
        buffer = buffer->Next;
      }
    }
  };
  Cursor to{destination->Private.Head, destinationOffset};
  Cursor from{source->Private.Head, sourceOffset};
  *bytesCopied = 0;
  for (;;) {
    to.skipFull();
    from.skipFull();
    if (!to.buffer || !from.buffer || *bytesCopied == bytesToCopy) return;
    // The largest run that stays inside both current buffers and the request. After skipFull
    // neither buffer is used up, so a piece is at least one byte and the loop advances. If either
    // chain ends early, bytesCopied tells how far it got.
    const UINT piece = std::min({to.buffer->ByteCount - to.offset, from.buffer->ByteCount - from.offset,
                                 bytesToCopy - *bytesCopied});
    RtlCopyMemory(static_cast<PUCHAR>(to.buffer->VirtualAddress) + to.offset,
                  static_cast<const UCHAR*>(from.buffer->VirtualAddress) + from.offset, piece);
    to.offset += piece;
    from.offset += piece;
    *bytesCopied += piece;
  }
}

void NdisUnchainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER* buffer) {
  auto& chain = packet->Private;
  *buffer = chain.Head;
  // An empty chain gives a null buffer, which callers can use to end a loop that drains the
  // packet.
  if (!chain.Head) return;
  chain.Head = chain.Head->Next;
  // Clears Tail with the last buffer, or the next chaining at the back would write through a stale
  // pointer.
  if (!chain.Head) chain.Tail = nullptr;
  --chain.PhysicalCount;
  chain.TotalLength -= (*buffer)->ByteCount;
  (*buffer)->Next = nullptr;
}

void NdisQueryPacket(PNDIS_PACKET packet, PUINT physicalBufferCount, PUINT bufferCount, PNDIS_BUFFER* firstBuffer,
                     PUINT totalPacketLength) {
  const auto& chain = packet->Private;
  // Each output is optional. Both counts come from the same field, which counts chained buffers.
  if (physicalBufferCount) *physicalBufferCount = chain.PhysicalCount;
  if (bufferCount) *bufferCount = chain.PhysicalCount;
  if (firstBuffer) *firstBuffer = chain.Head;
  if (totalPacketLength) *totalPacketLength = chain.TotalLength;
}

void NdisQueryBuffer(PNDIS_BUFFER buffer, PVOID* virtualAddress, PUINT length) {
  if (virtualAddress) *virtualAddress = buffer->VirtualAddress;
  if (length) *length = buffer->ByteCount;
}

void NdisQueryBufferSafe(PNDIS_BUFFER buffer, PVOID* virtualAddress, PUINT length, MM_PAGE_PRIORITY /*priority*/) {
  // The descriptor already holds a virtual address, so there is nothing to map and the priority
  // has no effect.
  NdisQueryBuffer(buffer, virtualAddress, length);
}

void NdisGetNextBuffer(PNDIS_BUFFER buffer, PNDIS_BUFFER* nextBuffer) { *nextBuffer = buffer->Next; }
