/*
 * Answers the calls a program makes to restart Windows, and records the request instead of
 * carrying it out. The usual path is to open the process token, look up the shutdown privilege,
 * enable it and call ExitWindowsEx(), which appends a line that RestartRequests() returns. The
 * calls that can fail check first for an injected error, kept per machine under a mutex.
 */
#include "winsys/shutdown.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "machine_records.h"
#include "win32/machine.h"
#include "win32/sync.h"

namespace {

constexpr std::uintptr_t kProcess = 0xFFFFFFFF;  // the pseudo handle of the current process
// The one token value OpenProcessToken() gives out and AdjustTokenPrivileges() accepts.
constexpr std::uintptr_t kToken = 0x70C0;
constexpr LUID kShutdownPrivilege = {19, 0};

struct ShutdownState {
  std::mutex mutex;
  std::map<std::string, DWORD> faults;
};

ShutdownState& State() { return win32::Machine::current().local<ShutdownState>(); }

constexpr const char* kRequestsFile = "restart-requests.txt";

// The injected error of `function`, or 0.
DWORD Fault(const char* function) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  auto found = state.faults.find(function);
  return found == state.faults.end() ? 0 : found->second;
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

namespace winsys {

void FailShutdownCall(std::string_view function, DWORD error) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  // An error of 0 removes the fault; otherwise it stays for later calls too.
  if (error) state.faults[std::string(function)] = error;
  else state.faults.erase(std::string(function));
}

std::vector<std::string> RestartRequests() { return detail::MachineRecords(kRequestsFile); }

}  // namespace winsys

extern "C" {

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(kProcess); }

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (DWORD error = Fault("OpenProcessToken")) return FailWith(error);
  if (!token || process != GetCurrentProcess()) return FailWith(ERROR_INVALID_HANDLE);
  *token = reinterpret_cast<HANDLE>(kToken);
  return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, PLUID luid) {
  if (DWORD error = Fault("LookupPrivilegeValueA")) return FailWith(error);
  if (!name || !luid) return FailWith(ERROR_INVALID_PARAMETER);
  // The comparison is exact, including case.
  if (std::string(name) != SE_SHUTDOWN_NAME) return FailWith(ERROR_NO_SUCH_PRIVILEGE);
  *luid = kShutdownPrivilege;
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, DWORD* returnLength) {
  if (returnLength) *returnLength = 0;
  const DWORD error = Fault("AdjustTokenPrivileges");
  // Windows reports this case as success with a last error, so the caller must check
  // GetLastError() even after TRUE.
  if (error == ERROR_NOT_ALL_ASSIGNED) {
    SetLastError(ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
  }
  if (error) return FailWith(error);
  if (token != reinterpret_cast<HANDLE>(kToken)) return FailWith(ERROR_INVALID_HANDLE);
  // Clears an older error, which such a check would otherwise mistake for a refusal.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  if (DWORD error = Fault("ExitWindowsEx")) return FailWith(error);
  char line[64];
  // With two eight-digit numbers the line has 48 characters, so it fits the 64 bytes.
  std::snprintf(line, sizeof line, "ExitWindowsEx flags 0x%X reason 0x%X", flags, reason);
  return winsys::detail::AppendMachineRecord(kRequestsFile, line) ? TRUE : FailWith(ERROR_ACCESS_DENIED);
}

}  // extern "C"
