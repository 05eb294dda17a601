// GetVersionExA: the family from the machine's settings, with a version number typical of it.
#include <cstring>

#include "win32/machine.h"
#include "win32/sync.h"
#include "win32/version.h"

extern "C" {

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const DWORD platform = win32::Machine::current().settings().platformId;
  const bool older = platform == VER_PLATFORM_WIN32_WINDOWS;
  info->dwMajorVersion = older ? 4 : 5;
  info->dwMinorVersion = older ? 10 : 0;
  info->dwBuildNumber = older ? 2222 : 2195;
  info->dwPlatformId = platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

}  // extern "C"
