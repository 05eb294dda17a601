// Host errno values as the Win32 error codes a Windows program expects.
#pragma once

#include "win32/types.h"

namespace win32::detail {

DWORD ErrorFromErrno(int hostError);
// Sets the thread's last error from `hostError`; returns FALSE so a caller can `return` it.
BOOL FailWithErrno(int hostError);
// Sets the thread's last error to `error`; returns FALSE.
BOOL Fail(DWORD error);

}  // namespace win32::detail
