// The data path's entry points. Sending and receiving come with the cable units' threads; until
// then a packet is refused and the send queue holds nothing.
#include "hhb_adapter.h"

namespace netbulk {

NDIS_STATUS HHBSend(NDIS_HANDLE, PNDIS_PACKET, UINT) { return NDIS_STATUS_FAILURE; }

NDIS_STATUS HHBTransferData(PNDIS_PACKET, PUINT bytesTransferred, NDIS_HANDLE, NDIS_HANDLE, UINT, UINT) {
  *bytesTransferred = 0;
  return NDIS_STATUS_FAILURE;
}

void EmptySendQueue(HHBAdapter* adapter) {
  NdisAcquireSpinLock(&adapter->SendQueueLock);
  adapter->SendQueueHead = nullptr;
  adapter->SendQueueTail = nullptr;
  NdisReleaseSpinLock(&adapter->SendQueueLock);
}

}  // namespace netbulk
