// The station table: which port each source station was first seen on. Blocks of 64 entries are
// appended at the tail and never shrink; a station stays on its first port until the driver unloads.
#include "router.h"

namespace pathrelay {
namespace {

bool SameAddress(const UCHAR* a, const UCHAR* b) { return RtlEqualMemory(a, b, 6); }

}  // namespace

bool LookupStation(RouterGlobals* globals, const UCHAR* address, StationEntry** entry, StationBlock** room) {
  *entry = nullptr;
  *room = nullptr;
  for (PLIST_ENTRY link = globals->StationBlocks.Flink; link != &globals->StationBlocks; link = link->Flink) {
    StationBlock* block = CONTAINING_RECORD(link, StationBlock, Links);
    for (ULONG i = 0; i < block->Used; ++i) {
      if (SameAddress(block->Entries[i].Address, address)) {
        *entry = &block->Entries[i];
        return true;
      }
    }
    if (block->Used < kStationsPerBlock) {
      *room = block;
      return false;
    }
  }
  return false;
}

bool LearnSourceAddress(RouterBinding* binding, const UCHAR* frame) {
  RouterGlobals* globals = binding->Globals;
  const UCHAR* source = frame + 6;
  ULONG port = 0;
  bool known = true;
  NdisAcquireSpinLock(&globals->StationLock);
  StationEntry* entry = nullptr;
  StationBlock* room = nullptr;
  if (LookupStation(globals, source, &entry, &room)) {
    port = entry->PortIndex;
  } else {
    if (!room && globals->StationBlockCount < kStationBlockLimit &&
        NdisAllocateMemory(reinterpret_cast<PVOID*>(&room), sizeof(StationBlock), 0,
                           NdisPhysicalAddressConst(~0u, -1)) == NDIS_STATUS_SUCCESS) {
      NdisZeroMemory(room, sizeof(StationBlock));
      InsertTailList(&globals->StationBlocks, &room->Links);
      ++globals->StationBlockCount;
    }
    if (room) {
      StationEntry& fresh = room->Entries[room->Used++];
      fresh.PortIndex = port = binding->PortIndex;
      NdisMoveMemory(fresh.Address, source, 6);
    } else {
      known = false;  // the table is full or out of memory: not learned, the frame is dropped
    }
  }
  NdisReleaseSpinLock(&globals->StationLock);
  return known && port == binding->PortIndex;
}

}  // namespace pathrelay
