#include "remote_change.h"

#include "operation_records.h"

namespace orvex {

RemoteChangeAction DecodeRemoteChange(DWORD refreshCode) {
  const DWORD windows = refreshCode & (kChangeFromRemote | kChangeOtherWindow);
  const DWORD operation = refreshCode & 0x0F;
  const bool copyLike = operation == kChangeCopy || operation == kChangeDelete || operation == kChangeNewFolder;
  const bool move = operation == kChangeMove;
  switch (windows) {
    case 0x00:  // within one window of the peer's own disk
      if (copyLike) return {{{1, 0, 1}}};
      if (move) return {{{1, 1, 1}}};
      return {};
    case kChangeFromRemote:  // within the peer's window of this PC
      if (copyLike) return {{{0, 0, 1}}};
      if (move) return {{{0, 1, 1}}};
      return {};
    case kChangeOtherWindow:  // from the peer's disk to this PC
      if (operation == kChangeCopy) return {{{0, 0, 1}}};
      if (move) return {{{0, 0, 1}, {1, 1, 0}}};
      return {{}, true};
    default:  // from this PC to the peer's disk
      if (operation == kChangeCopy) return {{{1, 0, 1}}};
      if (move) return {{{0, 1, 0}, {1, 0, 1}}};
      return {{}, true};
  }
}

}  // namespace orvex
