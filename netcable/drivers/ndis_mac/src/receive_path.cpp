// The receive thread of a cable: it reads blocks, indicates the frames that pass the packet filter,
// relays the whole block to the PC's other connected cables, and frees its unit at the end.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

constexpr KPRIORITY kDataPriority = 31;
constexpr UCHAR kGroupOrLocalBits = 0x03;

ReceiveArea* AllocateReceiveArea(HHBAdapter* adapter, UsbUnit* unit) {
  for (;;) {
    ReceiveArea* area = nullptr;
    if (NdisAllocateMemoryWithTag(reinterpret_cast<PVOID*>(&area), sizeof(ReceiveArea), kAdapterTag) ==
        NDIS_STATUS_SUCCESS) {
      area->Hold = {0, 0};
      return area;
    }
    if (AdapterHalting(adapter) || UsbUnitTerminated(unit)) return nullptr;
    NdisMSleep(1'000'000);
  }
}

// A cable powered down with its PC fails every read: the unit is kept, so that the halt that follows
// hands the cable back, and reads again if the power comes back first. False when the cable is powered.
bool WaitForCablePower(UsbUnit* unit) {
  constexpr ULONG kDevicePowerState = 1;
  constexpr ULONG kDeviceWorking = 1;  // D0
  const auto getPowerState = unit->Owner->UsbOperations.Operations.UsbGetPowerState;
  if (getPowerState(unit->Cable, kDevicePowerState) == kDeviceWorking) return false;
  while (!UsbUnitTerminated(unit) && getPowerState(unit->Cable, kDevicePowerState) != kDeviceWorking)
    NdisMSleep(1'000'000);
  return true;
}

void CountReceives(HHBAdapter* adapter, ULONG frames, ULONG errors) {
  AddToCounters(adapter, adapter->FramesReceived, frames, adapter->ReceiveErrors, errors);
}

void Indicate(HHBAdapter* adapter, UsbUnit* unit, PUCHAR frame, ULONG length) {
  NdisAcquireSpinLock(&adapter->CountersLock);
  const ULONG lookahead = adapter->CurrentLookahead;
  NdisReleaseSpinLock(&adapter->CountersLock);
  const ULONG rest = length - kEthernetHeaderSize;
  unit->CurrentFrame = frame;
  unit->CurrentFrameLength = length;
  AtDispatch([&] {
    NdisMEthIndicateReceive(adapter->MiniportAdapterHandle, unit, frame, kEthernetHeaderSize,
                            frame + kEthernetHeaderSize, rest < lookahead ? rest : lookahead, rest);
    NdisMEthIndicateReceiveComplete(adapter->MiniportAdapterHandle);
  });
  unit->CurrentFrame = nullptr;
}

// Indicates the block's frames; false when the block has no count or is broken past some frame (a
// length over 1,514 or past the bytes received): what came before it was indicated, the rest is
// dropped and the block is not relayed. `*frames` counts the well-formed frames.
bool IndicateBlock(HHBAdapter* adapter, UsbUnit* unit, PUCHAR block, ULONG received, ULONG* frames) {
  *frames = 0;
  return UnpackBlock(block, received, [&](PUCHAR frame, ULONG length) {
    ++*frames;
    if (FilterPacketReceived(adapter, frame, adapter->CurrentAddress)) Indicate(adapter, unit, frame, length);
  });
}

void Relay(UsbUnit* from, ReceiveArea* area, ULONG received) {
  const ULONG length = PadBlock(area->Bytes, received);
  for (UsbUnit* unit = GetFirstUsbUnit(from->Owner); unit;) {
    bool handedOff = false;
    if (unit != from) WriteBlock(unit, &area->Hold, area->Bytes, length, &handedOff);
    unit = GetNextUsbUnit(unit, handedOff ? FALSE : TRUE);
  }
}

}  // namespace

UCHAR FilterPacketReceived(HHBAdapter* adapter, const UCHAR* destination, const UCHAR* currentAddress) {
  NdisAcquireSpinLock(&adapter->CountersLock);
  const ULONG filter = adapter->PacketFilter;
  NdisReleaseSpinLock(&adapter->CountersLock);
  if (filter & NDIS_PACKET_TYPE_PROMISCUOUS) return 1;
  if ((destination[0] & kGroupOrLocalBits) && (filter & (NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST)))
    return 1;
  return RtlCompareMemory(destination, currentAddress, 6) == 6;
}

void RcvPacketThread(PVOID context) {
  auto* unit = static_cast<UsbUnit*>(context);
  HHBAdapter* adapter = unit->Owner;
  KeSetPriorityThread(KeGetCurrentThread(), kDataPriority);
  unit->ReceiveBuffer = AllocateReceiveArea(adapter, unit);
  while (unit->ReceiveBuffer && BeginUnitRead(unit)) {
    ReceiveArea* area = unit->ReceiveBuffer;
    // A block that ends on a multiple of 64 is at most 24,256 bytes: its relay's extra byte fits.
    ULONG received = kReceiveBufferSize;
    const NTSTATUS status = adapter->UsbOperations.Operations.UsbBulkRead(unit->Cable, area->Bytes, &received);
    EndUnitRead(unit);
    if (UsbUnitTerminated(unit)) break;
    if (status != STATUS_SUCCESS) {
      if (AdapterHalting(adapter)) break;  // its read was cancelled: not an error of the cable
      if (WaitForCablePower(unit)) continue;
      CountReceives(adapter, 0, 1);
      TerminateUnit(unit);
      break;
    }
    InterlockedExchange(&unit->Activity, 1);
    ULONG frames = 0;
    if (!IndicateBlock(adapter, unit, area->Bytes, received, &frames)) continue;
    Relay(unit, area, received);
    CountReceives(adapter, frames, 0);
    if (AreaHeld(adapter, &area->Hold)) {
      // A relay outlived its wait and still reads this area: it is left to that write, and the
      // cable reads into a fresh one.
      NdisAcquireSpinLock(&adapter->HoldLock);
      const bool stillHeld = area->Hold.Holds != 0;
      if (stillHeld) area->Hold.Detached = 1;
      NdisReleaseSpinLock(&adapter->HoldLock);
      if (stillHeld) unit->ReceiveBuffer = AllocateReceiveArea(adapter, unit);
    }
  }
  RetireUnit(unit);
  CountThreadOut(adapter);
}

NDIS_STATUS HHBTransferData(PNDIS_PACKET packet, PUINT bytesTransferred, NDIS_HANDLE /*miniportAdapterContext*/,
                            NDIS_HANDLE miniportReceiveContext, UINT byteOffset, UINT bytesToTransfer) {
  auto* unit = static_cast<UsbUnit*>(miniportReceiveContext);
  *bytesTransferred = 0;
  const PUCHAR frame = unit->CurrentFrame;
  if (!frame) return NDIS_STATUS_FAILURE;
  const ULONG64 length = unit->CurrentFrameLength;
  const ULONG64 start = ULONG64(byteOffset) + kEthernetHeaderSize;
  ULONG64 wanted = bytesToTransfer;
  if (start + wanted > length) {
    if (length < start) return NDIS_STATUS_FAILURE;
    wanted = length - start;
  }
  PNDIS_BUFFER buffer = nullptr;
  NdisQueryPacket(packet, nullptr, nullptr, &buffer, nullptr);
  ULONG64 copied = 0;
  for (; buffer && copied < wanted; NdisGetNextBuffer(buffer, &buffer)) {
    PVOID address = nullptr;
    UINT room = 0;
    NdisQueryBufferSafe(buffer, &address, &room, NormalPagePriority);
    if (!address) break;
    const ULONG64 size = room < wanted - copied ? room : wanted - copied;
    NdisMoveMemory(address, frame + start + copied, static_cast<SIZE_T>(size));
    copied += size;
  }
  *bytesTransferred = static_cast<UINT>(copied);
  return NDIS_STATUS_SUCCESS;
}

}  // namespace netbulk
