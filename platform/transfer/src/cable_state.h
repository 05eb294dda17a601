// Per-machine cable state behind transfer/cable.h: settings, plugs, hooks, open links.
#pragma once

#include <memory>

#include "transfer/cable.h"

namespace transfer::detail {

class Link;

// Registers an open link for plug notices of its cable; false when the machine already has that
// cable open (a PC holds one end of a cable, not both).
bool WatchPlugs(win32::Machine& machine, int cable, std::weak_ptr<Link> link);

}  // namespace transfer::detail
