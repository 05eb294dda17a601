// The process token, its privileges and the request to restart Windows. Nothing is shut down: a
// restart request is recorded in "restart-requests.txt" in the machine's data folder (a line with
// the flags), where a test or the setup front end reads it. Each call can be made to fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

using PHANDLE = HANDLE*;

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x2;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

extern "C" {
HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// Known: "SeShutdownPrivilege"; others fail with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, DWORD* returnLength);
BOOL ExitWindowsEx(UINT flags, DWORD reason);
}

namespace winsys {

// Makes the named call fail with `error` on the calling thread's machine (0: works again). For
// AdjustTokenPrivileges, ERROR_NOT_ALL_ASSIGNED makes it succeed with that last error, as Windows
// does when the privilege is not held.
void FailShutdownCall(std::string_view function, DWORD error);
// The restart requests recorded on the calling thread's machine, oldest first.
std::vector<std::string> RestartRequests();

}  // namespace winsys
