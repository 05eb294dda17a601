/*
 * Picks the procedure for the Windows family it runs on, then removes the registry entries before
 * the files. On 95/98 the class keys are walked and matched by the driver each one names. On NT
 * the INF name is read first, because it is reached through the device's own registry keys, which
 * the device removal takes away. That name travels from FindInfName to DeleteStoredInf in
 * m_strInfName. Results of single steps are not passed on, so a failed registry or device step
 * still lets the file deletions run.
 */
#include "cableclean/CablecleanApp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cableclean/RegistryKey.h"
#include "driver_files.h"
#include "win32/files.h"
#include "win32/sync.h"
#include "win32/version.h"
#include "winsys/setupapi.h"
#include "winsys/winreg.h"

namespace {

constexpr const char* kDeviceKey9x = "Enum\\USB\\VID_2B7C&PID_0000";
constexpr const char* kClassInstances9x = "System\\CurrentControlSet\\Services\\Class\\USB";
constexpr const char* kInfFile9x = "\\inf\\other\\velmontkvrmx.inf";
constexpr const char* kDeviceInstancesNT = "System\\CurrentControlSet\\Enum\\USB\\Vid_2b7c&Pid_0000";
constexpr const char* kClassKeysNT = "System\\CurrentControlSet\\Control\\Class";
constexpr const char* kDriverFile = "\\system32\\drivers\\kvrmx.sys";
constexpr GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The null entry ends the loop in ListsAnyOf.
constexpr const char* kCableHardwareIds[] = {"usb\\vid_2b7c&pid_0000", nullptr};
constexpr DWORD kSleepMs = 300;
constexpr DWORD kHardwareIdBufferSize = 260;

// True when one string of the multi-string in bytes [0, size) equals one of `ids`. A list that
// lacks its terminators ends at `size`.
bool ListsAnyOf(const std::vector<BYTE>& list, DWORD size, const char* const* ids) {
  const char* text = reinterpret_cast<const char*>(list.data());
  // For the bytes "ab\0cd\0\0" with size 7, the items are [0, 2) and [3, 5); at start 6 the empty
  // string ends the walk.
  for (DWORD start = 0; start < size;) {
    DWORD end = start;
    while (end < size && text[end] != '\0') ++end;
    if (end == start) return false;  // the empty string ends the list
    const std::string_view item(text + start, end - start);
    for (const char* const* id = ids; *id; ++id)
      if (cableclean::SameTextIgnoringCase(item, *id)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

BOOL CCablecleanApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControls();
  RemoveDriver();
  return FALSE;
}

std::string CCablecleanApp::WindowsPath(const char* relative) {
  char folder[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  // When the buffer is too small the call returns the size it needs, so such a length means that
  // no folder was written.
  if (length == 0 || length >= sizeof folder) return {};
  return std::string(folder) + relative;
}

int CCablecleanApp::RemoveDriver() {
  OSVERSIONINFOA version{};
  // GetVersionExA fails unless the size is set beforehand.
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 0;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    m_bWin9x = TRUE;
    return RemoveDriver9x();
  }
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    m_bWin9x = FALSE;
    return RemoveDriverNT();
  }
  return 0;
}

// Returns 1 whatever the steps achieve: a missing key or file is the normal state on a repeated
// run.
int CCablecleanApp::RemoveDriver9x() {
  CleanRegistry9x();
  DeleteFileA(WindowsPath(kInfFile9x).c_str());
  DeleteFileA(WindowsPath(kDriverFile).c_str());
  return 1;
}

int CCablecleanApp::CleanRegistry9x() {
  HKEY device = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey9x, 0, KEY_ALL_ACCESS, &device) == ERROR_SUCCESS) {
    // On this family RegDeleteKeyA also removes the sub-keys, so the device instances below go
    // with the key.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDeviceKey9x);
    RegCloseKey(device);
  }
  Sleep(kSleepMs);

  HKEY instances = nullptr;
  // A missing class key gives 0, but the device key above has already been deleted by then.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassInstances9x, 0, KEY_ALL_ACCESS, &instances) != ERROR_SUCCESS) return 0;
  DWORD count = 0, longest = 0;
  if (RegQueryInfoKeyA(instances, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(instances);
    return 0;
  }
  DWORD deleted = 0;  // keys behind a deleted one move up one index
  // The count is taken once, before any deletion. With 0000, 0001 and 0002, deleting 0000 makes
  // the next pass ask for index 1 - 1 = 0, which is now 0001. Without the correction 0001 would be
  // skipped.
  for (DWORD i = 0; i < count; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(instances, i - deleted, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    Sleep(kSleepMs);
    HKEY instance = nullptr;
    const std::string path = std::string(kClassInstances9x) + "\\" + name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &instance) != ERROR_SUCCESS) continue;
    char driver[256] = "None";
    // The deletion comes last in the condition, so it needs a readable string naming the driver.
    // Only a successful deletion raises the count, since a key that stays keeps its index.
    if (ReadStringValue(instance, "NTMPDriver", driver, sizeof driver) == ERROR_SUCCESS &&
        cableclean::NamesDriverFile(driver) && RegDeleteKeyA(instances, name) == ERROR_SUCCESS)
      ++deleted;
    RegCloseKey(instance);
  }
  RegCloseKey(instances);
  return 1;
}

int CCablecleanApp::RemoveDriverNT() {
  FindInfName();
  RemoveDevices();
  DeleteStoredInf();
  DeleteFileA(WindowsPath(kDriverFile).c_str());
  return 1;
}

void CCablecleanApp::DeleteStoredInf() {
  // An empty name, left when no INF was found, is refused here too. The name comes from the
  // registry and is joined to a path that gets deleted, so it must not lead out of the inf folder.
  if (!cableclean::IsStoredInfName(m_strInfName)) return;
  const std::string path = WindowsPath("\\inf\\") + m_strInfName;
  const auto text = cableclean::ReadInfText(path);
  if (text && cableclean::InfNamesDriverFile(*text)) DeleteFileA(path.c_str());
}

int CCablecleanApp::FindInfName() {
  CRegistryKey instances;
  if (!instances.Open(HKEY_LOCAL_MACHINE, kDeviceInstancesNT) || !instances.QueryInfo()) return 0;
  // The index runs from the last sub-key down to 0 and each pass overwrites the name, so the first
  // instance's INF wins: oem4.inf at index 0 and oem9.inf at index 1 leave oem4.inf. An early
  // return keeps the name found so far. The test precedes the decrement, so zero sub-keys run no
  // pass.
  for (DWORD i = instances.m_dwSubKeys; i-- > 0;) {
    const std::string name = instances.EnumSubKey(i);
    if (name.empty()) return 0;
    CRegistryKey instance;
    char driver[256 + 1];
    // "Driver" holds a path below the class keys, such as a class GUID, a backslash and 0003; that
    // key holds "InfPath".
    if (!instance.Open(HKEY_LOCAL_MACHINE, std::string(kDeviceInstancesNT) + "\\" + name) ||
        !instance.QueryStringValue("Driver", driver, sizeof driver))
      return 0;
    CRegistryKey classKey;
    char infPath[260 + 1];
    if (!classKey.Open(HKEY_LOCAL_MACHINE, std::string(kClassKeysNT) + "\\" + driver) ||
        !classKey.QueryStringValue("InfPath", infPath, sizeof infPath))
      return 0;
    m_strInfName = infPath;
  }
  return 1;
}

int CCablecleanApp::RemoveDevices() { return RemoveDevicesByHardwareId(&kUsbClass, kCableHardwareIds); }

int CCablecleanApp::RemoveDevicesByHardwareId(const GUID* classGuid, const char* const* hardwareIds) {
  // Without DIGCF_PRESENT in the flags the set also holds devices that are not plugged in now.
  HDEVINFO devices = SetupDiGetClassDevsA(classGuid, nullptr, nullptr, 0);
  if (devices == INVALID_HANDLE_VALUE) return 0;
  // Early exits after this point go through here, so the device list is freed on each of them.
  auto fail = [&] {
    SetupDiDestroyDeviceInfoList(devices);
    return 0;
  };
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // The index goes up after a removal too, unlike in the registry walk: DIF_REMOVE does not take
  // the element out of this set.
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    std::vector<BYTE> ids(kHardwareIdBufferSize);
    DWORD size = 0;
    BOOL read = SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_HARDWAREID, nullptr, ids.data(),
                                                  static_cast<DWORD>(ids.size()), &size);
    if (!read && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > ids.size()) {
      // A long list of another device must not stop the walk: read it again at the size asked for.
      ids.resize(size);
      read = SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_HARDWAREID, nullptr, ids.data(),
                                               static_cast<DWORD>(ids.size()), &size);
    }
    if (!read) {
      // The error for a device that has no usable hardware ids; it cannot be ours, so the walk
      // goes on. Other errors end it.
      if (GetLastError() == ERROR_INVALID_DATA) continue;
      return fail();
    }
    // One removal per device, however often it lists our id.
    if (ListsAnyOf(ids, std::min<DWORD>(size, static_cast<DWORD>(ids.size())), hardwareIds) &&
        !SetupDiCallClassInstaller(DIF_REMOVE, devices, &device))
      return fail();
  }
  SetupDiDestroyDeviceInfoList(devices);
  return 1;
}
