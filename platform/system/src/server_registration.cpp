/*
 * Registers a control's file as the spreadsheet server in the machine registry, and sets up the
 * program that does so in the system folder. RegisterServer() turns the name into a full path,
 * checks that it is a readable file, then writes the path as a key's default value. Each refusal
 * comes back as a result whose text names the control and the reason.
 */
#include "winsys/server_registration.h"

#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/system_programs.h"
#include "winsys/machine_registry.h"
#include "winsys/registry_store.h"
#include "winsys/utf16.h"

namespace winsys {
namespace {

RegistrationResult Refused(std::string_view control, const std::string& why) {
  return {false, std::string(control) + ": " + why};
}

// A path relative to a current folder the program does not have cannot be resolved.
bool NeedsCurrentFolder(std::string_view path) {
  // "C:\a" passes, while "C:a" and "\a" still depend on a current drive or folder.
  const bool absolute = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return !absolute;
}

std::string WindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file";
    case ERROR_ACCESS_DENIED: return "access denied";
    default: return "cannot be read (error " + std::to_string(error) + ")";
  }
}

}  // namespace

RegistrationResult RegisterServer(std::string_view control) {
  char current[MAX_PATH];
  if (NeedsCurrentFolder(control) && GetCurrentDirectoryA(MAX_PATH, current) == 0)
    return Refused(control, "the working folder lies on no drive of this machine");
  const std::string name(control);
  // With no buffer the call returns the size including the terminator; the second call returns the
  // length without it. "C:\a.ocx" gives 9 and then 8, so the resize drops the spare zero.
  const DWORD needed = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return Refused(control, "not a valid file name");
  std::string full(needed, '\0');
  full.resize(GetFullPathNameA(name.c_str(), needed, full.data(), nullptr));

  const DWORD attributes = GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Refused(full, WindowsError(GetLastError()));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Refused(full, "a folder, not a control's file");
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refused(full, "a link, not a control's file");
  // Opening it for reading is what tells a regular file from a device or a pipe.
  HANDLE file = CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Refused(full, WindowsError(GetLastError()));
  // The handle was only a test of access; the contents are not read here.
  CloseHandle(file);

  const std::filesystem::path registryFile = MachineRegistryFile();
  try {
    // Declared outside the `if` so that a store opened from the file outlives the reference to it
    // below.
    std::unique_ptr<RegistryStore> opened;
    if (!registryFile.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(registryFile.parent_path(), ignored);
      opened = RegistryStore::Open(registryFile);
    }
    RegistryStore& registry = opened ? *opened : MachineRegistry();
    // The key comes first, since setValue() does not create a missing key.
    if (registry.createKey(kSpreadsheetServerKey) != RegistryStatus::Ok ||
        registry.setValue(kSpreadsheetServerKey, "", RegistryValue::String(Utf8ToUtf16(full))) != RegistryStatus::Ok)
      return Refused(full, "the registry file " + registryFile.string() + " could not be written");
  } catch (const RegistryError& error) {
    return Refused(full, error.what());
  }
  const std::string where = registryFile.empty() ? "the machine's registry" : registryFile.string();
  return {true, "registered " + full + " as the default value of " + kSpreadsheetServerKey + " in " + where};
}

BOOL ListRegistrationProgram(std::string_view fileName) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  // A result of MAX_PATH or more means the buffer was too small and holds no usable path.
  if (length == 0 || length >= MAX_PATH) return FALSE;
  // A folder that is already there counts as success, so the call can be repeated.
  if (!CreateDirectoryA(system, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
  return win32::MarkSystemProgram(win32::JoinPath(system, fileName), "regsvr32");
}

}  // namespace winsys
