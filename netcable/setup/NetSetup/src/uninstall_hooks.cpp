// The two hooks an uninstaller calls around removing the product's files: before, everything of the
// cable leaves the system and the restart flag is written; after, the user is offered the restart.
#include <string>

#include "cable_names.h"
#include "device_walk.h"
#include "library_state.h"
#include "nicsetup/nicsetup.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "winsys/dialogs.h"
#include "winsys/shutdown.h"
#include "winsys/winreg.h"

namespace {

using namespace nicsetup;

// Connects two separate hook calls through one byte in the registry. The first hook records
// whether the router component was installed, 1 or 0, while it takes devices, drivers and files
// away. The second consumes that byte and returns at once on 0; otherwise it shows a dialog whose
// check box reaches it through the shared library state and decides on the restart. Both hooks
// return 0 whatever fails on the way, so the caller learns of no error.
constexpr const char* kRouter = "pathrelay";
constexpr const char* kLegacyClass = "LegacyDriver";
constexpr const char* kFlagParent = "SOFTWARE";
constexpr const char* kFlagKey = "NotifyRemove";
constexpr const char* kFlagValue = "Remove";
constexpr int kRestartCheck = 105;
constexpr int kOkButton = 1;
constexpr UINT kErrorBox = 0x10;  // MB_OK | MB_ICONERROR

// Creating a key also opens an existing one, so a flag from an earlier run is overwritten. If
// nothing can be written and no older value is there, TakeRestartFlag returns true and the user is
// still asked.
void WriteRestartFlag(BYTE flag) {
  HKEY software = nullptr, notify = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kFlagParent, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &software, nullptr) !=
      ERROR_SUCCESS)
    return;
  if (RegCreateKeyExA(software, kFlagKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &notify, nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(notify, kFlagValue, 0, REG_BINARY, &flag, 1);
    RegCloseKey(notify);
  }
  RegCloseKey(software);
}

// Set unless the value is there and holds 0 (a value of the wrong size counts as 0 only when every
// byte is 0); the key goes either way.
bool TakeRestartFlag() {
  bool set = true;
  HKEY notify = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\NotifyRemove", 0, KEY_READ, &notify) == ERROR_SUCCESS) {
    BYTE data[16] = {};
    DWORD size = sizeof data;
    // A value longer than 16 bytes fails with ERROR_MORE_DATA and an empty one has size 0; both
    // leave set at true. Bytes 0,0,0,0 give false, 0,0,1 give true.
    if (RegQueryValueExA(notify, kFlagValue, nullptr, nullptr, data, &size) == ERROR_SUCCESS && size > 0) {
      set = false;
      for (DWORD i = 0; i < size; ++i) set = set || data[i] != 0;
    }
    RegCloseKey(notify);
  }
  // Once the key is gone, a second call would find no value and return true.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\NotifyRemove");
  return set;
}

// Picks devices by their service name, not by hardware id. Devices without a service string are
// passed over, and nothing happens if the class has no GUID.
void RemoveRouterDevices() {
  auto legacy = ClassGuid(kLegacyClass);
  if (!legacy) return;
  ForEachDevice(&*legacy, DIGCF_PRESENT, [](HDEVINFO set, SP_DEVINFO_DATA& device) {
    auto service = FirstPropertyString(set, device, SPDRP_SERVICE);
    if (service && SameText(*service, kRouter)) RemoveDevice(set, device);
  });
}

// DeleteFileA refuses read-only files. Only that one bit is cleared: attributes 0x21 become 0x20.
void ClearReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Deletes the tree. A link is deleted as a link: the tree is writable by users, so a link in it may
// point anywhere.
void DeleteTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(win32::JoinPath(folder, "*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = win32::JoinPath(folder, name);
      ClearReadOnly(path);
      // This test has to come before the directory test: a link to a folder carries both
      // attributes and would otherwise be descended into. DeleteFileA fails on such a link, and
      // RemoveDirectoryA then removes the link itself, not its target.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &found));
    // An open search handle would keep the folder in use, so it is closed before the folder is
    // removed. RemoveDirectoryA takes only an empty folder, so one undeletable file keeps all its
    // parents.
    FindClose(find);
  }
  ClearReadOnly(folder);
  RemoveDirectoryA(folder.c_str());
}

INT_PTR RestartProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CenterOnDesktop(dialog);
    CheckDlgButton(dialog, kRestartCheck, BST_CHECKED);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kOkButton) {
    // The box is read while the dialog still exists. Without this button, restartChoice keeps the
    // value the caller gave it.
    Library().restartChoice = IsDlgButtonChecked(dialog, kRestartCheck) == BST_CHECKED;
    EndDialog(dialog, kOkButton);
    return TRUE;
  }
  return FALSE;
}

void RestartWindows() {
  HANDLE token = nullptr;
  TOKEN_PRIVILEGES privileges{};
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token) ||
      !LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
    MessageBoxA(nullptr, "System reboot fail", "System Error", kErrorBox);
    return;
  }
  // AdjustTokenPrivileges can report success without granting the privilege, so GetLastError must
  // be read straight after it.
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The privilege not being granted counts as a failure too; the restart is still asked for.
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) ||
      GetLastError() == ERROR_NOT_ALL_ASSIGNED)
    MessageBoxA(nullptr, "System reboot fail", "System Error", kErrorBox);
  ExitWindowsEx(EWX_REBOOT, 0);
}

}  // namespace

extern "C" {

int UninstInitialize(void*, void*, void*) {
  HrRemoveNetAdapter("netbulk");
  // Asked before the component is uninstalled, since afterwards the answer would be lost. The flag
  // becomes 1 even if the uninstall itself fails, because its result is not looked at.
  if (HrIsComponentInstalled(kRouter)) {
    HrUninstallNetComponent(kRouter);
    RemoveRouterDevices();
    WriteRestartFlag(1);
  } else {
    WriteRestartFlag(0);
  }
  RemoveCableUsbDevices();
  HrDeleteOemInf2k();
  int index = 0;
  for (const char* file : {"\\inf\\nvkusb.inf", "\\system32\\nvcoinst.dll", "\\inf\\nvkusb.pnf", "\\inf\\norvlan.pnf",
                           "\\inf\\norvrout.pnf"}) {
    const std::string path = UnderWindows(file);
    // Only indexes 0 and 1, the INF and the DLL, have read-only cleared; the three .pnf files are
    // just deleted. The order of the list therefore matters.
    if (index++ < 2) ClearReadOnly(path);
    DeleteFileA(path.c_str());
  }
  const std::string staging = UnderWindows("\\temp\\norvalis");
  const DWORD attributes = GetFileAttributesA(staging.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it would pass both attribute tests if it were not
  // ruled out first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (!DeleteFileA(staging.c_str())) RemoveDirectoryA(staging.c_str());
  } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteTree(staging);
  }
  return 0;
}

int UninstUnInitialize(void*, void*, void*) {
  if (!TakeRestartFlag()) return 0;
  auto& library = Library();
  // The state outlives this call, and the dialog may fail or end without OK, so an old choice must
  // not count.
  library.restartChoice = false;
  HMODULE resources = LoadLibraryA("setupres.dll");
  if (!resources) return 0;  // no dialog, no restart
  DialogBoxParamA(resources, "RESTART_DIALOG", nullptr, RestartProc, 0);
  // Windows does not delete a DLL that is still loaded, so the library is released first.
  FreeLibrary(resources);
  const std::string copy = UnderWindows("\\system\\setupres.dll");
  DeleteFileA(copy.c_str());
  if (library.restartChoice) RestartWindows();
  return 0;
}

}  // extern "C"
