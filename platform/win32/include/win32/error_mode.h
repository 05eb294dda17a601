// The process error mode. Nothing here raises the system's critical-error boxes, so the mode is only
// kept (per machine) and handed back to whoever sets it next.
#pragma once

#include "win32/types.h"

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

extern "C" {
// Sets the calling thread's machine's error mode and returns the one it replaces.
UINT SetErrorMode(UINT mode);
}
