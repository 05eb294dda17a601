// The class installer's own DIF_INSTALLDEVICE, the co-installers around it, the driver update of
// present devices and the store of OEM INF files.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "device_tree.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/system_programs.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi_inf.h"
#include "winsys/utf16.h"
#include "winsys/winreg.h"

namespace winsys::detail {
namespace {

constexpr DWORD ERROR_INVALID_COINSTALLER = 0xE0000227;

std::string WindowsFolder() {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  return windows;
}

std::string InfFolder() { return win32::JoinPath(WindowsFolder(), "inf"); }

// Splits at the last backslash and drops it: "C:\Windows\inf\a.inf" gives "C:\Windows\inf". A path
// without a backslash has an empty folder, and NameOf then returns it whole.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10. Text that does
// not start with a number gives 0, so callers cannot tell it from a written zero.
DWORD ParseNumber(const std::string& text) {
  try {
    return static_cast<DWORD>(std::stoul(text, nullptr, 0));
  } catch (const std::exception&) {
    return 0;
  }
}

RegistryValue Text(const std::string& text) { return RegistryValue::String(Utf8ToUtf16(text)); }

// The first free "{GUID}\NNNN" under the class key, created.
std::string NewDriverKey(RegistryStore& registry, const std::string& classGuid) {
  // Numbers are tried from 0000 upward, so a gap is filled first: with 0000 and 0002 present the
  // result is 0001. The returned path is relative to the class key, the form the device's "Driver"
  // value holds. Empty means that creation failed or all 10000 numbers are taken.
  for (int number = 0; number < 10000; ++number) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", number);
    const std::string relative = classGuid + "\\" + text;
    const std::string key = std::string(kClassKey) + "\\" + relative;
    if (registry.keyExists(key)) continue;
    if (registry.createKey(key) != RegistryStatus::Ok) return {};
    return relative;
  }
  return {};
}

// Adds the services of "<section>.Services"; the device's service is the one flagged as its
// function driver (0x2), else the first.
std::string AddServices(RegistryStore& registry, const InfFile& inf, const std::string& section) {
  const InfSection* services = inf.section(section + ".Services");
  if (!services) return {};
  std::string deviceService;
  for (const auto& line : services->lines) {
    // The fields of an AddService line are the service name, the flags and the name of the section
    // that describes the service. Only the name is required here.
    if (!SameText(line.key, "AddService") || line.fields.empty() || line.fields.front().empty()) continue;
    const std::string& name = line.fields.front();
    // The name becomes a single key below the services key, so a separator in it would address a
    // different key. 255 characters is the registry's limit for a key name.
    if (name.find_first_of("\\/") != std::string::npos || name.size() > 255) continue;
    const std::string key = std::string(kServicesKey) + "\\" + name;
    registry.createKey(key);
    if (line.fields.size() > 2)
      if (const InfSection* install = inf.section(line.fields[2]))
        for (const auto& entry : install->lines) {
          if (entry.fields.empty()) continue;
          if (SameText(entry.key, "ServiceBinary")) registry.setValue(key, "ImagePath", Text(entry.fields.front()));
          for (const char* number : {"ServiceType", "StartType", "ErrorControl"})
            if (SameText(entry.key, number))
              registry.setValue(key, number, RegistryValue::Dword(ParseNumber(entry.fields.front())));
        }
    const bool function = line.fields.size() > 1 && (ParseNumber(line.fields[1]) & 0x2);
    // The first accepted service fills the empty name, and a flagged one replaces it. With A
    // flagged 0, B flagged 0x2 and C flagged 0 the result is B; among several flagged services the
    // last wins.
    if (deviceService.empty() || function) deviceService = name;
  }
  return deviceService;
}

// "dll,entry" of the co-installers the section registers through its ".CoInstallers" AddReg lines.
std::vector<std::string> CoInstallersOf(const InfFile& inf, const std::string& section) {
  std::vector<std::string> found;
  const InfSection* coinstallers = inf.section(section + ".CoInstallers");
  if (!coinstallers) return found;
  for (const auto& line : coinstallers->lines) {
    if (!SameText(line.key, "AddReg")) continue;
    // One AddReg line can name several sections. In their entries field 2 is the value name and
    // field 3 the flags, so the data starts at field 4; an entry without data is passed over. The
    // INF's order is kept, and CallWithCoInstallers calls the entries in that order.
    for (const auto& regSection : line.fields)
      if (const InfSection* reg = inf.section(regSection))
        for (const auto& entry : reg->lines)
          if (entry.fields.size() > 4 && SameText(entry.fields[2], "CoInstallers32"))
            found.insert(found.end(), entry.fields.begin() + 4, entry.fields.end());
  }
  return found;
}

// The mutex guards the map. Modules are not closed once loaded, so the entry points
// FindCoInstaller takes from them stay valid for the life of the process.
struct LoadedModules {
  std::mutex mutex;
  std::map<std::string, void*> modules;  // by lower-case name
};

LoadedModules& Modules() {
  static LoadedModules modules;
  return modules;
}

// "nvcoinst.dll" is the built shared library "libNVCOINST.so" (the name without regard to case)
// beside the running program or in the build's library folder.
void* LoadModule(const std::string& dll) {
  const std::string lowerName = Lower(dll);
  // Accepts a bare file name only: five characters are the least that leave a stem before ".dll",
  // and separators or a colon would lead out of the two searched folders.
  if (lowerName.size() < 5 || lowerName.substr(lowerName.size() - 4) != ".dll" ||
      lowerName.find_first_of("\\/:") != std::string::npos)
    return nullptr;
  const std::string stem = lowerName.substr(0, lowerName.size() - 4);
  auto& modules = Modules();
  // The lock is held through the search and the load, so two threads asking for the same name
  // cannot both load it. Only successes are remembered; a name that was not found is searched for
  // again next time.
  std::lock_guard lock(modules.mutex);
  if (auto found = modules.modules.find(lowerName); found != modules.modules.end()) return found->second;
  const auto programs = win32::SuiteProgramFolder();
  // The program's own folder comes first and wins over "lib". The error_code forms make a missing
  // or unreadable folder end its loop instead of throwing.
  for (const auto& folder : {programs, programs.parent_path() / "lib"}) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (Lower(name) != "lib" + stem + ".so") continue;
      // RTLD_NOW makes a library with unresolved functions fail here rather than in the middle of
      // an installation, and RTLD_LOCAL keeps its symbols from serving libraries loaded later. A
      // failed load moves on to the next file.
      void* module = dlopen(it->path().c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) continue;
      modules.modules.emplace(lowerName, module);
      return module;
    }
  }
  return nullptr;
}

// Splits "nvcoinst.dll, Entry" at the first comma and trims the spaces around both parts. The DLL
// name is matched without regard to case, the entry name exactly, as dlsym does. Null means there
// is no comma, no loadable module or no such symbol.
CoInstallerProc FindCoInstaller(const std::string& entry) {
  const auto comma = entry.find(',');
  if (comma == std::string::npos) return nullptr;
  std::string dll = entry.substr(0, comma), name = entry.substr(comma + 1);
  auto trim = [](std::string& text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
  };
  trim(dll);
  trim(name);
  void* module = LoadModule(dll);
  return module ? reinterpret_cast<CoInstallerProc>(dlsym(module, name.c_str())) : nullptr;
}

}  // namespace

// Needs `member.selected` to hold an index into `member.drivers`. The INF, its section and the
// device's key are checked before anything is written. The outcome is returned as an error code,
// which CallWithCoInstallers can hand on to the co-installers.
DWORD InstallSelectedDriver(DeviceMember& member) {
  const DriverCandidate& driver = member.drivers[*member.selected];
  auto inf = ReadInfFile(driver.infPath);
  if (!inf) return GetLastError();
  const std::string section = inf->actualSection(driver.section);
  if (!inf->section(section)) return ERROR_SECTION_NOT_FOUND;
  // The INF's class takes precedence over the device's present one, so an installation can move a
  // device to another class. Without a readable ClassGUID the device keeps its class.
  auto classGuid = ParseGuid(inf->value("Version", "ClassGUID"));
  if (!classGuid) classGuid = member.classGuid;
  const std::string guidText = GuidText(*classGuid);
  auto& registry = MachineRegistry();
  const std::string enumKey = EnumKeyOf(member.instanceId);
  if (!registry.keyExists(enumKey)) return ERROR_NO_SUCH_DEVINST;
  // A reinstallation reuses the device's driver key, provided it lies under the chosen class and
  // still exists. A device at "{A}\0003" whose INF names class {B} gets a new number under {B}
  // instead.
  std::string relative = StringValue(registry, enumKey, "Driver");
  if (relative.empty() || !SameText(relative.substr(0, relative.find('\\')), guidText) ||
      !registry.keyExists(std::string(kClassKey) + "\\" + relative))
    relative = NewDriverKey(registry, guidText);
  if (relative.empty()) return ERROR_REGISTRY_IO_FAILED;
  const std::string driverKey = std::string(kClassKey) + "\\" + relative;
  // An INF in the Windows inf folder is recorded by name alone, as "oem3.inf"; one from elsewhere
  // keeps its full path until RewriteInfPath replaces it.
  const std::string infPath =
      SameText(FolderOf(driver.infPath), InfFolder()) ? NameOf(driver.infPath) : driver.infPath;
  registry.setValue(driverKey, "InfPath", Text(infPath));
  registry.setValue(driverKey, "InfSection", Text(section));
  registry.setValue(driverKey, "MatchingDeviceId", Text(Lower(driver.matchedId)));
  registry.setValue(driverKey, "DriverDesc", Text(driver.description));
  registry.setValue(driverKey, "ProviderName", Text(driver.provider));
  const std::string characteristics = inf->value(section, "Characteristics");
  if (!characteristics.empty())
    registry.setValue(driverKey, "Characteristics", RegistryValue::Dword(ParseNumber(characteristics)));
  const std::string service = AddServices(registry, *inf, section);
  registry.setValue(enumKey, "ClassGUID", Text(guidText));
  const std::string className = inf->value("Version", "Class");
  registry.setValue(enumKey, "Class", Text(className.empty() ? ClassNameOf(*classGuid) : className));
  registry.setValue(enumKey, "DeviceDesc", Text(driver.description));
  if (!service.empty()) registry.setValue(enumKey, "Service", Text(service));
  // For a new driver key this is the step that ties the device to it, so it comes after the key's
  // values are written. The member's class follows only once this write has succeeded.
  if (registry.setValue(enumKey, "Driver", Text(relative)) != RegistryStatus::Ok) return ERROR_REGISTRY_IO_FAILED;
  member.classGuid = *classGuid;
  return ERROR_SUCCESS;
}

// Runs the co-installers, then the class installer, then the co-installers that asked for a second
// call. Without a selected driver there are no co-installers and the class installer's result is
// returned directly.
DWORD CallWithCoInstallers(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data, DeviceMember& member,
                           const std::function<DWORD()>& classInstaller) {
  std::vector<CoInstallerProc> procs;
  if (member.selected) {
    const DriverCandidate& driver = member.drivers[*member.selected];
    if (auto inf = ReadInfFile(driver.infPath))
      for (const auto& entry : CoInstallersOf(*inf, inf->actualSection(driver.section))) {
        CoInstallerProc proc = FindCoInstaller(entry);
        // Every entry is resolved before the first one is called, so a co-installer that cannot be
        // loaded stops the request before any of them has acted.
        if (!proc) return ERROR_INVALID_COINSTALLER;
        procs.push_back(proc);
      }
  }
  std::vector<std::pair<CoInstallerProc, COINSTALLER_CONTEXT_DATA>> after;
  for (CoInstallerProc proc : procs) {
    COINSTALLER_CONTEXT_DATA context{FALSE, 0, nullptr};
    const DWORD answer = proc(function, set, data, &context);
    // The context is kept with the procedure, so whatever the co-installer stored in it comes back
    // in the second call. An answer other than success or this one ends the request before the
    // class installer runs.
    if (answer == ERROR_DI_POSTPROCESSING_REQUIRED) after.emplace_back(proc, context);
    else if (answer != ERROR_SUCCESS) return answer;
  }
  DWORD result = classInstaller();
  // Second calls go in reverse order, and each answer replaces the result. If A and B both asked
  // and the class installer gave 0, B sees 0; if B answers 5, A sees 5, and A's answer is
  // returned.
  for (auto it = after.rbegin(); it != after.rend(); ++it) {
    it->second.PostProcessing = TRUE;
    it->second.InstallResult = result;
    result = it->first(function, set, data, &it->second);
  }
  return result;
}

}  // namespace winsys::detail

namespace {

using namespace winsys::detail;

std::optional<std::string> ReadHostFile(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link is refused along with folders and devices.
  // Binary mode matters because StoreOemInf compares contents byte for byte.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stored OEM INF for `sourcePath`: one with the same bytes, else a new oemN.inf and oemN.pnf.
std::optional<std::string> StoreOemInf(const std::string& sourcePath) {
  auto sourceHost = win32::ResolvePath(sourcePath);
  if (!sourceHost) return std::nullopt;
  auto bytes = ReadHostFile(*sourceHost);
  // The source is parsed before the store is touched, so a file the parser refuses never takes an
  // OEM number.
  if (!bytes || !winsys::InfFile::Parse(*bytes)) return SetLastError(ERROR_INVALID_DATA), std::nullopt;
  const std::string folder = InfFolder();
  auto folderHost = win32::ResolvePath(folder);
  if (!folderHost) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*folderHost, error);
  for (int number = 0; number < 10000; ++number) {
    const std::string name = "oem" + std::to_string(number) + ".inf";
    const std::string path = win32::JoinPath(folder, name);
    auto host = win32::ResolvePath(path);
    if (!host) return std::nullopt;
    // Anything under the name counts as taken, even a dangling link. An entry that cannot be read
    // as a regular file compares unequal to the source bytes, so the search goes on to the next
    // number.
    if (std::filesystem::exists(std::filesystem::symlink_status(*host, error))) {
      if (ReadHostFile(*host) == bytes) return path;
      continue;
    }
    // TRUE makes the copy fail if the file has appeared since the check, so another INF is not
    // overwritten.
    if (!CopyFileA(sourcePath.c_str(), path.c_str(), TRUE)) return std::nullopt;
    const std::string pnf = win32::JoinPath(folder, "oem" + std::to_string(number) + ".pnf");
    // The .pnf is a one-line text marker. Failing to write it does not affect the result, since
    // the INF itself is already stored.
    if (auto pnfHost = win32::ResolvePath(pnf)) {
      std::ofstream out(*pnfHost, std::ios::binary | std::ios::trunc);
      out << "Precompiled INF of " << sourcePath << "\n";
    }
    return path;
  }
  return SetLastError(ERROR_FILE_EXISTS), std::nullopt;
}

// Follows the device's "Driver" value to its driver key and replaces the path
// InstallSelectedDriver wrote there. A device without that value is left alone.
void RewriteInfPath(const std::string& instanceId, const std::string& storedName) {
  auto& registry = winsys::MachineRegistry();
  const std::string relative = StringValue(registry, EnumKeyOf(instanceId), "Driver");
  if (relative.empty()) return;
  registry.setValue(std::string(kClassKey) + "\\" + relative, "InfPath",
                    winsys::RegistryValue::String(winsys::Utf8ToUtf16(storedName)));
}

}  // namespace

extern "C" {

BOOL SetupCopyOEMInfW(const char16_t* source, const char16_t*, DWORD mediaType, DWORD, char16_t* destination,
                      DWORD destinationSize, LPDWORD required, char16_t** component) {
  if (Injected("SetupCopyOEMInfW")) return FALSE;
  if (!source || mediaType != SPOST_PATH) return Fail(ERROR_INVALID_PARAMETER);
  auto full = win32::NormalizePath(winsys::Utf16ToUtf8(source));
  if (!full) return Fail(ERROR_INVALID_NAME);
  auto stored = StoreOemInf(*full);
  if (!stored) return FALSE;
  const std::u16string wide = winsys::Utf8ToUtf16(*stored);
  // Sizes count UTF-16 units with the terminator: "C:\Windows\inf\oem0.inf" needs 24, and its
  // `component` points at offset 15. The size is filled in before the buffer is checked, so a
  // caller can ask for it with a null destination.
  if (required) *required = static_cast<DWORD>(wide.size() + 1);
  if (destination) {
    // The INF is already stored at this point. Calling again with a larger buffer finds the same
    // bytes and returns the same name.
    if (destinationSize < wide.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(wide.begin(), wide.end(), destination);
    destination[wide.size()] = u'\0';
    if (component) *component = destination + (wide.rfind(u'\\') + 1);
  }
  return TRUE;
}

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND, const char16_t* hardwareId, const char16_t* fullInfPath, DWORD,
                                        PBOOL rebootRequired) {
  if (Injected("UpdateDriverForPlugAndPlayDevicesW")) return FALSE;
  if (rebootRequired) *rebootRequired = FALSE;
  if (!hardwareId || !fullInfPath || !*hardwareId) return Fail(ERROR_INVALID_PARAMETER);
  const std::string id = winsys::Utf16ToUtf8(hardwareId);
  auto infPath = win32::NormalizePath(winsys::Utf16ToUtf8(fullInfPath));
  if (!infPath) return Fail(ERROR_INVALID_NAME);
  // The parsed INF is not kept; this check makes an unreadable or refused file fail, with the
  // reader's error, before any device is looked at.
  if (!winsys::ReadInfFile(*infPath)) return FALSE;
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  auto list = FindList(set);
  std::vector<DWORD> installed;
  // Stands if no present device has the hardware ID. Later failures overwrite it, so the last one
  // is what the caller sees when nothing was installed.
  DWORD failure = ERROR_NO_SUCH_DEVINST;
  try {
    for (DWORD index = 0; index < list->members.size(); ++index) {
      DeviceMember& member = list->members[index];
      const auto ids = HardwareIds(member);
      if (std::none_of(ids.begin(), ids.end(), [&](const std::string& own) { return SameText(own, id); })) continue;
      // Clearing the class on a copy leaves the member's own class in place, which
      // InstallSelectedDriver falls back on.
      DeviceMember probe = member;
      probe.classGuid = GUID{};  // an update may move the device to the INF's class
      member.drivers = DriversFrom(*infPath, probe);
      // A device can match the INF through another of its IDs. If it has X and Y and the call asks
      // for X, a candidate whose line lists only Y is dropped.
      member.drivers.erase(std::remove_if(member.drivers.begin(), member.drivers.end(),
                                          [&](const DriverCandidate& d) {
                                            return std::none_of(d.lineIds.begin(), d.lineIds.end(),
                                                                [&](const std::string& own) { return SameText(own, id); });
                                          }),
                           member.drivers.end());
      if (member.drivers.empty()) {
        failure = ERROR_NO_COMPAT_DRIVERS;
        continue;
      }
      member.selected = 0;
      // Device numbers are the list index plus one, so index 0 is device 1. The loop further down
      // builds its data the same way.
      SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA), member.classGuid, index + 1, 0};
      if (SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &data)) installed.push_back(index);
      else failure = GetLastError();
    }
    if (!installed.empty()) {
      // Storing waits until a device has accepted the driver, so a failed update leaves no OEM
      // file behind. All installed devices share the one stored name. If storing fails they keep
      // the original path, and the call still succeeds.
      if (auto stored = StoreOemInf(*infPath)) {
        const std::string name = stored->substr(stored->rfind('\\') + 1);
        for (DWORD index : installed) RewriteInfPath(list->members[index].instanceId, name);
      }
      // Finishing runs after the paths are rewritten, so co-installers called here find the stored
      // INF name in the registry. The class is read again because the installation may have
      // changed it.
      for (DWORD index : installed) {
        SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA), list->members[index].classGuid, index + 1, 0};
        SetupDiCallClassInstaller(DIF_NEWDEVICEWIZARD_FINISHINSTALL, set, &data);
      }
    }
  } catch (const winsys::RegistryError&) {
    failure = ERROR_REGISTRY_IO_FAILED;
  }
  // Placed after the handler so that the list is also released after a registry error, and before
  // Fail so that the release cannot replace the last error.
  SetupDiDestroyDeviceInfoList(set);
  // One installed device is enough for success: if two of three fail, the result is still TRUE.
  return installed.empty() ? Fail(failure) : TRUE;
}

}  // extern "C"
