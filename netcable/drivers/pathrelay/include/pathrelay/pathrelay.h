// The learning bridge (NORVROUT.SYS, service "pathrelay"): an NDIS protocol named "PATHRELAY" that
// binds to every Ethernet adapter of a PC and forwards frames between them. It loads only on a PC
// with a root-enumerated network adapter of the netbulk service.
#pragma once

#include "kernel/loader.h"

constexpr const char* kRouterModule = "NORVROUT.SYS";
constexpr const char* kRouterService = "pathrelay";
constexpr const char* kRouterProtocolName = "PATHRELAY";

namespace pathrelay {

kernel::DriverImage Image();

}  // namespace pathrelay
