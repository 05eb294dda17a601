// The send queue and the send thread: up to 16 queued packets make one block, written to every
// connected cable.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

// The top real-time priority, so the send thread has to block when it is idle; spinning would
// starve the other threads of its processor.
constexpr KPRIORITY kDataPriority = 31;

// The queue is linked through the packets' own MiniportReserved bytes, so queueing allocates
// nothing and a packet can be in one list only. Copying the pointer avoids assuming that those
// bytes are aligned.
PNDIS_PACKET NextOf(PNDIS_PACKET packet) {
  PNDIS_PACKET next;
  NdisMoveMemory(&next, packet->MiniportReserved, sizeof next);
  return next;
}

void SetNextOf(PNDIS_PACKET packet, PNDIS_PACKET next) { NdisMoveMemory(packet->MiniportReserved, &next, sizeof next); }

void InsertPacketToList(HHBAdapter* adapter, PNDIS_PACKET packet) {
  // MiniportReserved may hold anything on arrival, so the link is cleared before the packet can be
  // reached through the queue.
  SetNextOf(packet, nullptr);
  NdisAcquireSpinLock(&adapter->SendQueueLock);
  const bool wasEmpty = adapter->SendQueueHead == nullptr;
  if (wasEmpty)
    adapter->SendQueueHead = packet;
  else
    SetNextOf(adapter->SendQueueTail, packet);
  adapter->SendQueueTail = packet;
  NdisReleaseSpinLock(&adapter->SendQueueLock);
  // Only the step from empty to non-empty signals. The send thread waits only after it found the
  // queue empty, so a packet arriving between that look and the wait still sets the event, and the
  // wait returns at once.
  if (wasEmpty) KeSetEvent(&adapter->SendEvent, 0, FALSE);
}

PNDIS_PACKET RemovePacketFromList(HHBAdapter* adapter) {
  NdisAcquireSpinLock(&adapter->SendQueueLock);
  PNDIS_PACKET packet = adapter->SendQueueHead;
  if (packet) {
    adapter->SendQueueHead = NextOf(packet);
    if (!adapter->SendQueueHead) adapter->SendQueueTail = nullptr;
  }
  NdisReleaseSpinLock(&adapter->SendQueueLock);
  if (packet) {
    // Taken after SendQueueLock is released, so the two locks never nest here.
    NdisAcquireSpinLock(&adapter->ResetLock);
    adapter->LastTakenPacket = packet;
    NdisReleaseSpinLock(&adapter->ResetLock);
  }
  return packet;
}

// Reading and clearing happen in one hold of the lock, so a reset request is either returned by
// this call or left for the next one, not lost in between.
UCHAR CheckDriverReset(HHBAdapter* adapter, BOOLEAN clear) {
  NdisAcquireSpinLock(&adapter->ResetLock);
  const UCHAR pending = adapter->ResetPending;
  if (clear) {
    adapter->ResetPending = 0;
    adapter->LastTakenPacket = nullptr;
  }
  NdisReleaseSpinLock(&adapter->ResetLock);
  return pending;
}

void CountSends(HHBAdapter* adapter, ULONG sent, ULONG errors) {
  AddToCounters(adapter, adapter->FramesSent, sent, adapter->SendErrors, errors);
}

// The area to build the next block in: one that no outlived write still reads. Waits for one while
// both are held; null when the adapter halts meanwhile.
SendArea* FreeSendArea(HHBAdapter* adapter) {
  for (;;) {
    for (SendArea& area : adapter->SendAreas)
      if (!AreaHeld(adapter, &area.Hold)) return &area;
    if (AdapterHalting(adapter)) return nullptr;
    LARGE_INTEGER second;
    // Negative means relative, in units of 100 ns: 1 second. The timeout makes the loop look at
    // the halt flag again even if no area is freed.
    second.QuadPart = -10'000'000;
    KeWaitForSingleObject(&adapter->AreaFreed, Executive, KernelMode, FALSE, &second);
  }
}

// Copies the packet's buffers to `write`; the frame's length, or 0 when it cannot be a frame that fits
// the block: over 1,514 bytes, or shorter than its header.
ULONG CopyFrame(PNDIS_PACKET packet, PUCHAR write) {
  UINT total = 0;
  PNDIS_BUFFER buffer = nullptr;
  NdisQueryPacket(packet, nullptr, nullptr, &buffer, &total);
  // Checked before the first byte is copied, so the room at `write` must be at least
  // kMaxFrameSize.
  if (total > kMaxFrameSize || total < kEthernetHeaderSize) return 0;
  UINT copied = 0;
  for (; buffer && copied < total; NdisGetNextBuffer(buffer, &buffer)) {
    PVOID address = nullptr;
    UINT length = 0;
    NdisQueryBufferSafe(buffer, &address, &length, NormalPagePriority);
    // NdisQueryBufferSafe gives null when the buffer cannot be mapped; the packet is then failed
    // instead of being sent with a gap.
    if (!address) return 0;
    // The chain may hold more than the packet's length. With 60 bytes total and buffers of 14 and
    // 100, the second one is cut to 46.
    if (length > total - copied) length = total - copied;
    NdisMoveMemory(write + copied, address, length);
    copied += length;
  }
  // A chain that ends early gives 0 too, so a partly copied frame never enters the block.
  return copied == total ? total : 0;
}

}  // namespace

// Completion gives each packet back to its owner; the caller must not touch the packets
// afterwards.
void CompletePackets(HHBAdapter* adapter, PNDIS_PACKET* packets, ULONG count, NDIS_STATUS status) {
  AtDispatch([&] {
    for (ULONG i = 0; i < count; ++i) NdisMSendComplete(adapter->MiniportAdapterHandle, packets[i], status);
  });
}

// PENDING keeps the packet until one of the completions below returns it. NO_CABLE refuses it at
// once, and no completion follows.
NDIS_STATUS HHBSend(NDIS_HANDLE miniportAdapterContext, PNDIS_PACKET packet, UINT /*flags*/) {
  auto* adapter = static_cast<HHBAdapter*>(miniportAdapterContext);
  NdisAcquireSpinLock(&adapter->SendQueueLock);
  const bool running = adapter->SendThreadRunning != 0;
  // Released before the insertion, which takes the same lock; a spin lock taken twice by one
  // thread would hang.
  NdisReleaseSpinLock(&adapter->SendQueueLock);
  if (!running) return NDIS_STATUS_NO_CABLE;
  InsertPacketToList(adapter, packet);
  return NDIS_STATUS_PENDING;
}

// Detaches the whole list under the lock and completes it outside, so the lock is not held while
// NDIS calls back into protocols.
void EmptySendQueue(HHBAdapter* adapter) {
  NdisAcquireSpinLock(&adapter->SendQueueLock);
  PNDIS_PACKET packet = adapter->SendQueueHead;
  adapter->SendQueueHead = nullptr;
  adapter->SendQueueTail = nullptr;
  NdisReleaseSpinLock(&adapter->SendQueueLock);
  // What the queue held still belongs to NDIS and is handed back as failed.
  AtDispatch([&] {
    while (packet) {
      // Read before the completion, since afterwards the packet and the link inside it belong to
      // someone else.
      const PNDIS_PACKET next = NextOf(packet);
      NdisMSendComplete(adapter->MiniportAdapterHandle, packet, NDIS_STATUS_FAILURE);
      packet = next;
    }
  });
}

void SendPacketThread(PVOID context) {
  auto* adapter = static_cast<HHBAdapter*>(context);
  KeSetPriorityThread(KeGetCurrentThread(), kDataPriority);
  PNDIS_PACKET batch[kFramesPerBlock];
  while (SendArea* area = FreeSendArea(adapter)) {
    PUCHAR block = area->Bytes;
    BlockPacker packer(block);
    while (!packer.full()) {
      PNDIS_PACKET packet = RemovePacketFromList(adapter);
      // An empty queue closes the batch early: three waiting packets go out as a block of three,
      // without waiting for sixteen.
      if (!packet) break;
      const ULONG frame = CopyFrame(packet, packer.NextFrame());
      if (frame == 0) {
        CountSends(adapter, 0, 1);  // counted first: a protocol that sees the completion sees the count
        CompletePackets(adapter, &packet, 1, NDIS_STATUS_FAILURE);
        continue;
      }
      // Stored before AddFrame moves the count on, so batch[i] stays the packet of the block's
      // frame i. A failed packet reaches neither.
      batch[packer.count()] = packet;
      packer.AddFrame(frame);
    }
    const ULONG count = packer.count();
    if (count == 0) {
      // No batch is in hand, so a reset has nothing to abandon; clearing it here keeps it from
      // failing the next batch.
      CheckDriverReset(adapter, TRUE);
      if (AdapterHalting(adapter)) break;
      KeWaitForSingleObject(&adapter->SendEvent, Executive, KernelMode, FALSE, nullptr);
      continue;
    }
    const ULONG length = packer.Finish();

    bool attempted = false;
    bool delivered = false;
    // The walk holds a reference on the current unit. Leaving early must release it, or RetireUnit
    // would wait forever for the count to reach 0.
    for (UsbUnit* unit = GetFirstUsbUnit(adapter); unit;) {
      if (CheckDriverReset(adapter, FALSE)) {
        ReleaseUsbUnit(unit);
        break;
      }
      bool handedOff = false;
      const WriteResult result = WriteBlock(unit, &area->Hold, block, length, &handedOff);
      attempted = attempted || result != WriteResult::Skipped;
      delivered = delivered || result == WriteResult::Delivered;
      // A write that was handed off still uses the unit, so its reference is left in place;
      // otherwise the walk gives it back while moving on.
      unit = GetNextUsbUnit(unit, handedOff ? FALSE : TRUE);
    }
    // Asked again after the walk, because a reset may have come during the last write.
    if (CheckDriverReset(adapter, TRUE)) {
      CompletePackets(adapter, batch, count, NDIS_STATUS_FAILURE);  // the batch a reset abandoned
      continue;
    }
    // One cable that took the block is enough: with one delivery and two failures, all packets of
    // the batch succeed and are counted once, not per cable.
    const bool ok = attempted && delivered;
    CountSends(adapter, ok ? count : 0, ok ? 0 : count);
    CompletePackets(adapter, batch, count, ok ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE);
  }
  CountThreadOut(adapter);
}

}  // namespace netbulk
