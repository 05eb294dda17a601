// The thread's reason for the last failed COM port call (LastFailureReason reads it).
#pragma once

#include <string>

#include "win32/types.h"

namespace serial::detail {

// Sets the Win32 last error and the reason together; returns FALSE for the caller to pass on.
BOOL Fail(DWORD error, std::string reason);
// Clears the reason after a call that succeeded; returns TRUE.
BOOL Succeed();
// The reason text of a host errno: "<what>: <the host's words>".
std::string HostReason(const std::string& what, int error);

}  // namespace serial::detail
