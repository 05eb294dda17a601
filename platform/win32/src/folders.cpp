// The current folder, the Windows folders and full path names.
#include <cerrno>

#include "handles.h"
#include "host_entry.h"
#include "host_errors.h"
#include "text_out.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/sync.h"

using namespace win32::detail;

namespace {

// A folder setting in its canonical form ("C:\WINDOWS"); as written if it does not parse.
std::string FolderSetting(const std::string& setting) {
  const DWORD savedError = GetLastError();
  auto path = ParseWindowsPath(setting);
  SetLastError(savedError);
  return path ? path->text() : setting;
}

}  // namespace

extern "C" {

// A program started outside every drive of its machine has no current folder: the call fails.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  const std::string current = win32::Machine::current().currentDirectory();
  if (current.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return CopyOut(current, bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
  auto entry = Locate(pathName);
  if (!entry) return FALSE;
  if (!entry->exists) return FailMissing(*entry);
  if (!entry->isDirectory()) return Fail(ERROR_DIRECTORY);  // links included: never entered
  win32::Machine::current().setCurrentDirectory(entry->path.text());
  return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(FolderSetting(win32::Machine::current().settings().windowsDirectory), size, buffer);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(FolderSetting(win32::Machine::current().settings().systemDirectory), size, buffer);
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  std::string folder = FolderSetting(win32::Machine::current().settings().tempDirectory);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return CopyOut(folder, bufferLength, buffer);
}

// Folds the name against the current folder without looking at the disk; wildcards may stand
// in the last part, as callers build search patterns with it.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  auto path = ParseWindowsPath(fileName, PathUse::Pattern);
  if (!path) return 0;
  std::string full = path->text();
  if (path->trailingSeparator && !path->isRoot()) full += '\\';
  const DWORD result = CopyOut(full, bufferLength, buffer);
  if (filePart && result < bufferLength && full.back() != '\\') *filePart = buffer + full.rfind('\\') + 1;
  return result;
}

}  // extern "C"
