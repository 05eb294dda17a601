// The data path: a received frame is copied into a packet of the receiving binding (header from the
// indication, the rest by NdisTransferData), its source learned, then flooded or forwarded.
#include "router.h"

namespace pathrelay {
namespace {

// Group (bit 0) and locally administered (bit 1) destinations go to every other port.
bool Floods(const UCHAR* frame) { return (frame[0] & 0x03) != 0; }

// The bindings other than `from`, each with its send count raised; how many.
ULONG ChooseFloodTargets(RouterBinding* from, RouterBinding** targets, ULONG* bindingCount) {
  RouterGlobals* globals = from->Globals;
  ULONG count = 0;
  NdisAcquireSpinLock(&globals->BindingsLock);
  *bindingCount = globals->BindingCount;
  for (PLIST_ENTRY link = globals->Bindings.Flink; link != &globals->Bindings; link = link->Flink) {
    RouterBinding* binding = CONTAINING_RECORD(link, RouterBinding, Links);
    if (binding == from || count == kAdapterNameSlots) continue;
    CountSendLocked(binding);
    targets[count++] = binding;
    // With two bindings or fewer the received packet itself goes to the first other one.
    if (*bindingCount <= 2) break;
  }
  NdisReleaseSpinLock(&globals->BindingsLock);
  return count;
}

void Flood(RouterBinding* from, PNDIS_PACKET packet) {
  RouterBinding* targets[kAdapterNameSlots];
  ULONG bindingCount = 0;
  const ULONG count = ChooseFloodTargets(from, targets, &bindingCount);
  if (bindingCount <= 2) {
    if (count == 1)
      SendFrame(targets[0], packet);
    else
      FreeFramePacket(packet);
    return;
  }
  UINT length = 0;
  NdisQueryPacket(packet, nullptr, nullptr, nullptr, &length);
  for (ULONG i = 0; i < count; ++i) {
    PNDIS_PACKET copy = AllocFramePacket(from, length);
    UINT copied = 0;
    if (copy) NdisCopyFromPacketToPacket(copy, 0, length, packet, 0, &copied);
    if (copy && copied == length) {
      SendFrame(targets[i], copy);
      continue;
    }
    if (copy) FreeFramePacket(copy);
    SendDone(targets[i]);
  }
  FreeFramePacket(packet);
}

void ForwardToStation(RouterBinding* from, PNDIS_PACKET packet, const UCHAR* destination) {
  RouterGlobals* globals = from->Globals;
  NdisAcquireSpinLock(&globals->StationLock);
  StationEntry* entry = nullptr;
  StationBlock* room = nullptr;
  const bool known = LookupStation(globals, destination, &entry, &room);
  const ULONG port = known ? entry->PortIndex : 0;
  NdisReleaseSpinLock(&globals->StationLock);
  // Unknown destinations are not flooded; a destination on the receiving port stays there.
  RouterBinding* target = nullptr;
  if (known && port != from->PortIndex) {
    NdisAcquireSpinLock(&globals->BindingsLock);
    for (PLIST_ENTRY link = globals->Bindings.Flink; link != &globals->Bindings && !target; link = link->Flink) {
      RouterBinding* binding = CONTAINING_RECORD(link, RouterBinding, Links);
      if (binding->PortIndex == port) target = binding;
    }
    if (target) CountSendLocked(target);
    NdisReleaseSpinLock(&globals->BindingsLock);
  }
  if (target)
    SendFrame(target, packet);
  else
    FreeFramePacket(packet);
}

}  // namespace

NDIS_STATUS RouterReceive(NDIS_HANDLE protocolBindingContext, NDIS_HANDLE macReceiveContext, PVOID headerBuffer,
                          UINT headerBufferSize, PVOID /*lookaheadBuffer*/, UINT /*lookaheadBufferSize*/,
                          UINT packetSize) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  // Only whole Ethernet frames that fit the copy area are taken; anything else from the wire is
  // dropped here before it could be written past it.
  if (headerBufferSize != kHeaderSize || packetSize > kFrameCopySize - kHeaderSize) return NDIS_STATUS_SUCCESS;
  PNDIS_PACKET packet = AllocFramePacket(binding, kHeaderSize + packetSize);
  if (!packet) return NDIS_STATUS_SUCCESS;
  NdisMoveMemory(FrameOf(packet), headerBuffer, kHeaderSize);
  FrameBookkeeping* bookkeeping = BookkeepingOf(packet);
  PNDIS_BUFFER frameBuffer = nullptr;
  NdisQueryPacket(packet, nullptr, nullptr, &frameBuffer, nullptr);
  NDIS_STATUS status;
  PNDIS_BUFFER dataBuffer = nullptr;
  NdisCopyBuffer(&status, &dataBuffer, binding->BufferPool, frameBuffer, kHeaderSize, packetSize);
  if (status != NDIS_STATUS_SUCCESS) {
    FreeFramePacket(packet);
    return NDIS_STATUS_RESOURCES;
  }
  NdisUnchainBufferAtFront(packet, &frameBuffer);
  bookkeeping->FrameBuffer = frameBuffer;
  NdisChainBufferAtBack(packet, dataBuffer);
  UINT transferred = 0;
  NdisTransferData(&status, binding->BindingHandle, macReceiveContext, 0, packetSize, packet, &transferred);
  if (status != NDIS_STATUS_PENDING) ForwardFrame(binding, packet, status, transferred);
  return NDIS_STATUS_SUCCESS;
}

void ForwardFrame(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet, NDIS_STATUS status, UINT bytesTransferred) {
  auto* binding = static_cast<RouterBinding*>(protocolBindingContext);
  FrameBookkeeping* bookkeeping = BookkeepingOf(packet);
  PNDIS_BUFFER dataBuffer = nullptr;
  NdisUnchainBufferAtFront(packet, &dataBuffer);
  UINT expected = 0;
  NdisQueryBuffer(dataBuffer, nullptr, &expected);
  NdisFreeBuffer(dataBuffer);
  NdisChainBufferAtBack(packet, bookkeeping->FrameBuffer);
  bookkeeping->Owner = binding;
  // A failed or short transfer leaves stale bytes in the copy: such a frame goes nowhere.
  if (status != NDIS_STATUS_SUCCESS || bytesTransferred != expected) {
    FreeFramePacket(packet);
    return;
  }
  const UCHAR* frame = FrameOf(packet);
  if (!LearnSourceAddress(binding, frame)) {
    FreeFramePacket(packet);
    return;
  }
  if (Floods(frame))
    Flood(binding, packet);
  else
    ForwardToStation(binding, packet, frame);
}

void RouterReceiveComplete(NDIS_HANDLE /*protocolBindingContext*/) {}

}  // namespace pathrelay
