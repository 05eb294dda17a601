// Frame packets: a copy of one frame in a packet of the receiving binding's pool, sent to a target
// whose send count was raised when it was chosen, and the counts an unbind waits for.
#include "router.h"

namespace pathrelay {
namespace {

// Under the binding's SendLock: an unbind waiting for the binding is told when nothing is out.
void SignalIfDrainedLocked(RouterBinding* binding) {
  if (binding->Draining && binding->SendsOutstanding == 0 && binding->PacketsOut == 0)
    NdisSetEvent(&binding->Drained);
}

}  // namespace

FrameBookkeeping* BookkeepingOf(PNDIS_PACKET packet) {
  return reinterpret_cast<FrameBookkeeping*>(packet->ProtocolReserved);
}

PUCHAR FrameOf(PNDIS_PACKET packet) { return packet->ProtocolReserved + kBookkeepingSize; }

PNDIS_PACKET AllocFramePacket(RouterBinding* binding, UINT length) {
  if (length > kFrameCopySize) return nullptr;
  NDIS_STATUS status;
  PNDIS_PACKET packet = nullptr;
  NdisAllocatePacket(&status, &packet, binding->PacketPool);
  if (status != NDIS_STATUS_SUCCESS) return nullptr;
  PNDIS_BUFFER buffer = nullptr;
  NdisAllocateBuffer(&status, &buffer, binding->BufferPool, FrameOf(packet), length);
  if (status != NDIS_STATUS_SUCCESS) {
    NdisFreePacket(packet);
    return nullptr;
  }
  NdisChainBufferAtBack(packet, buffer);
  BookkeepingOf(packet)->Owner = binding;
  NdisAcquireSpinLock(&binding->SendLock);
  ++binding->PacketsOut;
  NdisReleaseSpinLock(&binding->SendLock);
  return packet;
}

void FreeFramePacket(PNDIS_PACKET packet) {
  RouterBinding* owner = BookkeepingOf(packet)->Owner;
  PNDIS_BUFFER buffer = nullptr;
  NdisUnchainBufferAtFront(packet, &buffer);
  if (buffer) NdisFreeBuffer(buffer);
  NdisFreePacket(packet);
  NdisAcquireSpinLock(&owner->SendLock);
  --owner->PacketsOut;
  SignalIfDrainedLocked(owner);
  NdisReleaseSpinLock(&owner->SendLock);
}

void CountSendLocked(RouterBinding* target) {
  NdisAcquireSpinLock(&target->SendLock);
  ++target->SendsOutstanding;
  NdisReleaseSpinLock(&target->SendLock);
}

void SendDone(RouterBinding* target) {
  NdisAcquireSpinLock(&target->SendLock);
  --target->SendsOutstanding;
  SignalIfDrainedLocked(target);
  NdisReleaseSpinLock(&target->SendLock);
}

void SetNoSend(RouterBinding* binding, UCHAR noSend) {
  NdisAcquireSpinLock(&binding->NoSendLock);
  binding->NoSend = noSend;
  NdisReleaseSpinLock(&binding->NoSendLock);
}

void SendFrame(RouterBinding* target, PNDIS_PACKET packet) {
  NdisAcquireSpinLock(&target->NoSendLock);
  const bool noSend = target->NoSend != 0;
  NdisReleaseSpinLock(&target->NoSendLock);
  if (noSend) {
    FreeFramePacket(packet);
    SendDone(target);
    return;
  }
  NDIS_STATUS status;
  NdisSend(&status, target->BindingHandle, packet);
  if (status != NDIS_STATUS_PENDING) RouterSendComplete(target, packet, status);
}

void RouterSendComplete(NDIS_HANDLE protocolBindingContext, PNDIS_PACKET packet, NDIS_STATUS /*status*/) {
  FreeFramePacket(packet);
  SendDone(static_cast<RouterBinding*>(protocolBindingContext));
}

}  // namespace pathrelay
