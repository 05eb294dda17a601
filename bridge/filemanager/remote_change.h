// What a change code from the peer asks this PC to refresh. The peer's side 0 is this PC's remote
// window and its side 1 this PC's local window, so a change the peer made on its own disk refreshes
// the remote window here.
#pragma once

#include <vector>

#include "win32/types.h"

namespace orvex {

// One RefreshViews call: the documents of `side` re-read the source and/or the target folder.
struct ViewRefresh {
  LONG side;
  LONG source;
  LONG target;
  bool operator==(const ViewRefresh&) const = default;
};

struct RemoteChangeAction {
  std::vector<ViewRefresh> refreshes;
  // The code names an operation between two windows that no operation makes.
  bool noSuchOperation = false;
};

// Only the low byte of `refreshCode` is read.
RemoteChangeAction DecodeRemoteChange(DWORD refreshCode);

}  // namespace orvex
