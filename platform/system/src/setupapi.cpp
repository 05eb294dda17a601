// SetupAPI over the Enum tree of the calling thread's machine registry.
#include "winsys/setupapi.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ansi_value.h"
#include "registry_path.h"
#include "win32/machine.h"
#include "win32/sync.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"
#include "winsys/winreg.h"

namespace {

constexpr std::string_view kEnumKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum";
constexpr std::string_view kClassKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class";

struct DeviceList {
  GUID classGuid;
  std::vector<std::string> instances;  // instance ids, "<enumerator>\<device>\<instance>"
};

struct DeviceTreeState {
  std::mutex mutex;
  std::set<std::string> present;  // folded instance ids
  std::map<std::string, DWORD> faults;
  std::map<std::uintptr_t, std::shared_ptr<DeviceList>> lists;
  std::uintptr_t next = 0x5E70;
};

DeviceTreeState& State() { return win32::Machine::current().local<DeviceTreeState>(); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// True (with the last error set) when a test made `function` fail.
bool Injected(const char* function) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  auto found = state.faults.find(function);
  if (found == state.faults.end()) return false;
  SetLastError(found->second);
  return true;
}

std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string StringValue(const winsys::RegistryStore& registry, const std::string& key, const char* name) {
  auto value = registry.value(key, name);
  auto text = value ? value->asString() : std::nullopt;
  return text ? winsys::Utf16ToUtf8(*text) : std::string();
}

std::shared_ptr<DeviceList> FindList(HDEVINFO set) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  auto found = state.lists.find(reinterpret_cast<std::uintptr_t>(set));
  return found == state.lists.end() ? nullptr : found->second;
}

// The instance id behind a device record of `set`, or nullptr with the last error set.
const std::string* Member(HDEVINFO set, PSP_DEVINFO_DATA data, std::shared_ptr<DeviceList>& list) {
  list = FindList(set);
  if (!list) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return SetLastError(ERROR_INVALID_USER_BUFFER), nullptr;
  if (data->DevInst == 0 || data->DevInst > list->instances.size())
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  return &list->instances[data->DevInst - 1];
}

// A driver key name as the device tree writes it: "<class>\<number>", two plain names.
bool PlainDriverKey(const std::string& driver) {
  const auto slash = driver.find('\\');
  return slash != std::string::npos && slash > 0 && slash + 1 < driver.size() &&
         driver.find('\\', slash + 1) == std::string::npos;
}

}  // namespace

namespace winsys {

void SetDevicePresent(std::string_view instanceId, bool present) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (present) state.present.insert(detail::FoldName(instanceId));
  else state.present.erase(detail::FoldName(instanceId));
}

void FailSetupApiCall(std::string_view function, DWORD error) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (error) state.faults[std::string(function)] = error;
  else state.faults.erase(std::string(function));
}

}  // namespace winsys

extern "C" {

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND, DWORD flags) {
  if (Injected("SetupDiGetClassDevsA")) return INVALID_HANDLE_VALUE;
  if (!classGuid) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  if (flags & ~DIGCF_PRESENT) return Fail(ERROR_INVALID_FLAGS), INVALID_HANDLE_VALUE;
  auto list = std::make_shared<DeviceList>();
  list->classGuid = *classGuid;
  const std::string wanted = winsys::detail::FoldName(GuidText(*classGuid));
  try {
    auto& registry = winsys::MachineRegistry();
    auto& state = State();
    std::vector<std::string> enumerators;
    if (enumerator && *enumerator) enumerators.emplace_back(enumerator);
    else enumerators = registry.subkeyNames(kEnumKey).value_or(std::vector<std::string>{});
    for (const auto& bus : enumerators) {
      const std::string busKey = std::string(kEnumKey) + "\\" + bus;
      for (const auto& device : registry.subkeyNames(busKey).value_or(std::vector<std::string>{})) {
        for (const auto& instance : registry.subkeyNames(busKey + "\\" + device).value_or(std::vector<std::string>{})) {
          const std::string id = bus + "\\" + device + "\\" + instance;
          if (winsys::detail::FoldName(StringValue(registry, std::string(kEnumKey) + "\\" + id, "ClassGUID")) != wanted)
            continue;
          if (flags & DIGCF_PRESENT) {
            std::lock_guard lock(state.mutex);
            if (!state.present.count(winsys::detail::FoldName(id))) continue;
          }
          list->instances.push_back(id);
        }
      }
    }
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED), INVALID_HANDLE_VALUE;
  }
  auto& state = State();
  std::lock_guard lock(state.mutex);
  const std::uintptr_t number = state.next;
  state.next += 4;
  state.lists.emplace(number, std::move(list));
  return reinterpret_cast<HDEVINFO>(number);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
  if (Injected("SetupDiEnumDeviceInfo")) return FALSE;
  auto list = FindList(set);
  if (!list) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (index >= list->instances.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->ClassGuid = list->classGuid;
  data->DevInst = index + 1;
  data->Reserved = 0;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, LPDWORD regType,
                                       PBYTE buffer, DWORD bufferSize, LPDWORD requiredSize) {
  if (Injected("SetupDiGetDeviceRegistryPropertyA")) return FALSE;
  std::shared_ptr<DeviceList> list;
  const std::string* id = Member(set, data, list);
  if (!id) return FALSE;
  if (property != SPDRP_HARDWAREID) return Fail(ERROR_INVALID_PARAMETER);
  try {
    auto value = winsys::MachineRegistry().value(std::string(kEnumKey) + "\\" + *id, "HardwareID");
    if (!value) return Fail(winsys::MachineRegistry().keyExists(std::string(kEnumKey) + "\\" + *id)
                                ? ERROR_INVALID_DATA
                                : ERROR_NO_SUCH_DEVINST);
    if (value->type != REG_MULTI_SZ) return Fail(ERROR_INVALID_DATA);
    const auto bytes = winsys::detail::AnsiValueBytes(*value);
    const auto size = static_cast<DWORD>(bytes.size());
    if (requiredSize) *requiredSize = size;
    if (regType) *regType = REG_MULTI_SZ;
    if (!buffer || bufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(bytes.begin(), bytes.end(), buffer);
    return TRUE;
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
  if (Injected("SetupDiCallClassInstaller")) return FALSE;
  std::shared_ptr<DeviceList> list;
  const std::string* id = Member(set, data, list);
  if (!id) return FALSE;
  if (function != DIF_REMOVE) return Fail(ERROR_INVALID_PARAMETER);
  try {
    auto& registry = winsys::MachineRegistry();
    const std::string key = std::string(kEnumKey) + "\\" + *id;
    if (!registry.keyExists(key)) return Fail(ERROR_NO_SUCH_DEVINST);
    const std::string driver = StringValue(registry, key, "Driver");
    if (registry.deleteTree(key) != winsys::RegistryStatus::Ok) return Fail(ERROR_REGISTRY_IO_FAILED);
    const std::string deviceKey = key.substr(0, key.rfind('\\'));
    auto left = registry.subkeyNames(deviceKey);
    if (left && left->empty()) registry.deleteKey(deviceKey);
    if (PlainDriverKey(driver)) registry.deleteTree(std::string(kClassKey) + "\\" + driver);
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
  winsys::SetDevicePresent(*id, false);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (Injected("SetupDiDestroyDeviceInfoList")) return FALSE;
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.lists.erase(reinterpret_cast<std::uintptr_t>(set)) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

}  // extern "C"
