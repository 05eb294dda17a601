// A cable over Unix-domain sockets. The two ends meet in a rendezvous folder that only this user may
// enter; each end that attaches claims one of its two slots, and the later one dials the earlier.
#pragma once

#include <filesystem>
#include <memory>

#include "cablelib/cable_end.h"

namespace cablelib {

// One end of the cable whose rendezvous is `folder` (made 0700 when missing; refused when another
// user owns it or others may enter it).
std::shared_ptr<CableEnd> MakeSocketCableEnd(std::filesystem::path folder);

}  // namespace cablelib
