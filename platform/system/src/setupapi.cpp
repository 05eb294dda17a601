// SetupAPI device information sets over the Enum tree of the calling thread's machine registry.
#include "winsys/setupapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ansi_value.h"
#include "device_tree.h"
#include "registry_path.h"
#include "win32/machine.h"
#include "win32/sync.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"
#include "winsys/winreg.h"

namespace winsys::detail {
namespace {

// The mutex guards these maps and the counter, not the contents of a list. Lists are shared
// pointers so that a call still working on one keeps it alive when another call destroys the set.
struct DeviceSets {
  std::mutex mutex;
  std::map<std::string, DWORD> faults;
  std::map<std::uintptr_t, std::shared_ptr<DeviceList>> lists;
  std::uintptr_t next = 0x5E70;
};

DeviceSets& Sets() { return win32::Machine::current().local<DeviceSets>(); }

}  // namespace

// 38 characters and the terminator fit into the 40 bytes. Registration stores this form as
// ClassGUID, and ParseGuid() reads it back.
std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  unsigned parts[11];
  // sscanf needs a terminated string, which a view does not promise.
  const std::string copy(text);
  int used = 0;
  // The count of 11 covers the hex fields but not the closing brace. %n is reached only after that
  // brace has matched, so `used` stays 0 without it, and a brace met too early leaves it below 38.
  if (std::sscanf(copy.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &parts[0], &parts[1], &parts[2], &parts[3],
                  &parts[4], &parts[5], &parts[6], &parts[7], &parts[8], &parts[9], &parts[10], &used) != 11 ||
      used != 38)
    return std::nullopt;
  GUID guid{};
  guid.Data1 = parts[0];
  guid.Data2 = static_cast<WORD>(parts[1]);
  guid.Data3 = static_cast<WORD>(parts[2]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(parts[3 + i]);
  return guid;
}

bool SameText(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

// Only ASCII letters change, so the bytes of longer UTF-8 characters stay intact.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// A missing key, a missing value, a value that is not a string and an empty string all give "", so
// callers cannot tell them apart.
std::string StringValue(const RegistryStore& registry, const std::string& key, std::string_view name) {
  auto value = registry.value(key, name);
  auto text = value ? value->asString() : std::nullopt;
  return text ? Utf16ToUtf8(*text) : std::string();
}

std::string EnumKeyOf(const std::string& instanceId) { return std::string(kEnumKey) + "\\" + instanceId; }

HDEVINFO AddList(std::shared_ptr<DeviceList> list) {
  auto& sets = Sets();
  std::lock_guard lock(sets.mutex);
  // Handles run 0x5E70, 0x5E74 and so on. Numbers are not handed out again after a set is
  // destroyed, so an old handle does not reach a newer set.
  const std::uintptr_t number = sets.next;
  sets.next += 4;
  sets.lists.emplace(number, std::move(list));
  return reinterpret_cast<HDEVINFO>(number);
}

// Returns a share of the list, which stays valid after the lock is released even if the set is
// then destroyed.
std::shared_ptr<DeviceList> FindList(HDEVINFO set) {
  auto& sets = Sets();
  std::lock_guard lock(sets.mutex);
  auto found = sets.lists.find(reinterpret_cast<std::uintptr_t>(set));
  return found == sets.lists.end() ? nullptr : found->second;
}

// Finds the device that `data` refers to, or sets the last error and returns null. The result
// points into the list's vector, so the caller keeps `list` alive while using it and must not add
// members meanwhile.
DeviceMember* Member(HDEVINFO set, PSP_DEVINFO_DATA data, std::shared_ptr<DeviceList>& list) {
  list = FindList(set);
  if (!list) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return SetLastError(ERROR_INVALID_USER_BUFFER), nullptr;
  // DevInst is the position plus one, which leaves 0 free to mean no device. In a list of three, 1
  // to 3 are valid and 3 is members[2].
  if (data->DevInst == 0 || data->DevInst > list->members.size()) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  return &list->members[data->DevInst - 1];
}

// Returns FALSE so that a caller can set the error and leave in one statement; functions that
// return a handle discard it with a comma.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The exported functions call this before they look at their arguments, so an injected error wins
// over a bad handle. The fault is not used up: it repeats until FailSetupApiCall() clears it.
bool Injected(const char* function) {
  auto& sets = Sets();
  std::lock_guard lock(sets.mutex);
  auto found = sets.faults.find(function);
  if (found == sets.faults.end()) return false;
  SetLastError(found->second);
  return true;
}

// Before registration the ids exist only in the member. Afterwards the registry is read at each
// call, so changes made there are seen.
std::vector<std::string> HardwareIds(const DeviceMember& member) {
  if (!member.registered) return member.pendingHardwareIds;
  std::vector<std::string> ids;
  auto value = MachineRegistry().value(EnumKeyOf(member.instanceId), "HardwareID");
  if (auto items = value ? value->asMultiString() : std::nullopt)
    for (const auto& item : *items) ids.push_back(Utf16ToUtf8(item));
  return ids;
}

}  // namespace winsys::detail

namespace {

using namespace winsys::detail;

// A driver key name as the device tree writes it: "<class>\<number>", two plain names.
bool PlainDriverKey(const std::string& driver) {
  // Exactly one backslash with text on both sides: "c\0001" passes, while "c", "\0001", "c\" and
  // "c\d\e" do not. RemoveDevice() deletes the tree of that name, and a bare class name would take
  // every driver of the class with it.
  const auto slash = driver.find('\\');
  return slash != std::string::npos && slash > 0 && slash + 1 < driver.size() &&
         driver.find('\\', slash + 1) == std::string::npos;
}

BOOL GiveBytes(const std::vector<std::uint8_t>& bytes, DWORD type, LPDWORD regType, PBYTE buffer, DWORD size,
               LPDWORD required) {
  const auto needed = static_cast<DWORD>(bytes.size());
  // Size and type are reported before the buffer is checked, so a caller can pass a null buffer to
  // learn how much room it needs and then call again.
  if (required) *required = needed;
  if (regType) *regType = type;
  if (!buffer || size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(bytes.begin(), bytes.end(), buffer);
  return TRUE;
}

// Writes a created device: its instance key with class and hardware ids; it is present from now on.
BOOL RegisterDevice(DeviceMember& member) {
  // Registering twice succeeds without writing anything.
  if (member.registered) return TRUE;
  auto& registry = winsys::MachineRegistry();
  const std::string key = EnumKeyOf(member.instanceId);
  // The id was free when the device was created, but another set may have registered the same one
  // since.
  if (registry.keyExists(key)) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
  std::vector<std::u16string> ids;
  for (const auto& id : member.pendingHardwareIds) ids.push_back(winsys::Utf8ToUtf16(id));
  // The key has to exist before its values can be set. The chain stops at the first failure, and a
  // device without hardware ids gets no HardwareID value.
  if (registry.createKey(key) != winsys::RegistryStatus::Ok ||
      registry.setValue(key, "ClassGUID", winsys::RegistryValue::String(winsys::Utf8ToUtf16(GuidText(member.classGuid)))) !=
          winsys::RegistryStatus::Ok ||
      registry.setValue(key, "Class", winsys::RegistryValue::String(winsys::Utf8ToUtf16(ClassNameOf(member.classGuid)))) !=
          winsys::RegistryStatus::Ok ||
      (!ids.empty() && registry.setValue(key, "HardwareID", winsys::RegistryValue::MultiString(ids)) !=
                           winsys::RegistryStatus::Ok)) {
    // Removes what was written before the failure, so that no half-filled device shows up in a
    // later listing. The member stays unregistered and keeps its pending ids for another try.
    registry.deleteTree(key);
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
  member.registered = true;
  // From here on the ids are read from the registry, so the pending copy is no longer needed.
  member.pendingHardwareIds.clear();
  winsys::SetDevicePresent(member.instanceId, true);
  return TRUE;
}

BOOL RemoveDevice(DeviceMember& member) {
  auto& registry = winsys::MachineRegistry();
  const std::string key = EnumKeyOf(member.instanceId);
  // `registered` stays true after a removal, so it is the key check that turns down a second one.
  // The member also stays in the list, which keeps the DevInst numbers of the others unchanged.
  if (!member.registered || !registry.keyExists(key)) return Fail(ERROR_NO_SUCH_DEVINST);
  // Read now, because the value disappears with the instance key.
  const std::string driver = StringValue(registry, key, "Driver");
  if (registry.deleteTree(key) != winsys::RegistryStatus::Ok) return Fail(ERROR_REGISTRY_IO_FAILED);
  // Cuts off the instance: a key ending in Root\FOO\0000 becomes one ending in Root\FOO.
  const std::string deviceKey = key.substr(0, key.rfind('\\'));
  auto left = registry.subkeyNames(deviceKey);
  // The device key goes only with its last instance; other instances of the same device keep it.
  if (left && left->empty()) registry.deleteKey(deviceKey);
  // The outcome is not checked: the device is already gone, and a leftover driver key does not
  // turn the removal into a failure.
  if (PlainDriverKey(driver)) registry.deleteTree(std::string(kClassKey) + "\\" + driver);
  winsys::SetDevicePresent(member.instanceId, false);
  return TRUE;
}

BOOL SelectBest(DeviceMember& member) {
  if (member.drivers.empty()) return Fail(ERROR_NO_COMPAT_DRIVERS);
  // DIF_INSTALLDEVICE refuses to run without a selection, so this step comes before it.
  member.selected = 0;  // the list is kept best first
  return TRUE;
}

}  // namespace

namespace winsys {

// An error of 0 clears the fault. The name must be spelled as the exported function spells it,
// such as "SetupDiEnumDeviceInfo". All installer functions share the name
// "SetupDiCallClassInstaller", so a fault there stops each of them.
void FailSetupApiCall(std::string_view function, DWORD error) {
  auto& sets = Sets();
  std::lock_guard lock(sets.mutex);
  if (error) sets.faults[std::string(function)] = error;
  else sets.faults.erase(std::string(function));
}

}  // namespace winsys

extern "C" {

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND, DWORD flags) {
  if (Injected("SetupDiGetClassDevsA")) return INVALID_HANDLE_VALUE;
  // A class may be left out only when all classes are asked for.
  if (!classGuid && !(flags & DIGCF_ALLCLASSES)) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  if (flags & ~(DIGCF_PRESENT | DIGCF_ALLCLASSES)) return Fail(ERROR_INVALID_FLAGS), INVALID_HANDLE_VALUE;
  auto list = std::make_shared<DeviceList>();
  // With DIGCF_ALLCLASSES a class passed in is ignored, and the list is bound to none.
  if (!(flags & DIGCF_ALLCLASSES)) list->classGuid = *classGuid;
  const std::string wanted = list->classGuid ? winsys::detail::FoldName(GuidText(*list->classGuid)) : std::string();
  try {
    auto& registry = winsys::MachineRegistry();
    std::vector<std::string> enumerators;
    // A null or empty enumerator means every one under the Enum key.
    if (enumerator && *enumerator) enumerators.emplace_back(enumerator);
    else enumerators = registry.subkeyNames(kEnumKey).value_or(std::vector<std::string>{});
    // Devices lie three levels down, as enumerator, device and instance, and those names joined
    // form the instance id. A level that does not exist yields no names, so an unknown enumerator
    // gives an empty set, not an error.
    for (const auto& bus : enumerators) {
      const std::string busKey = std::string(kEnumKey) + "\\" + bus;
      for (const auto& device : registry.subkeyNames(busKey).value_or(std::vector<std::string>{})) {
        for (const auto& instance : registry.subkeyNames(busKey + "\\" + device).value_or(std::vector<std::string>{})) {
          const std::string id = bus + "\\" + device + "\\" + instance;
          const std::string guidText = StringValue(registry, EnumKeyOf(id), "ClassGUID");
          // The comparison is on folded text, so the case of the stored GUID does not matter. A
          // device without a ClassGUID reads as "" and is left out when a class is wanted.
          if (list->classGuid && winsys::detail::FoldName(guidText) != wanted) continue;
          if ((flags & DIGCF_PRESENT) && !winsys::DevicePresent(id)) continue;
          DeviceMember member;
          member.instanceId = id;
          // Only an all-classes list can get here with a GUID that does not parse; such a device
          // is listed with a zero GUID.
          member.classGuid = ParseGuid(guidText).value_or(GUID{});
          list->members.push_back(std::move(member));
        }
      }
    }
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED), INVALID_HANDLE_VALUE;
  }
  // The list is a snapshot: devices registered later are not added to it.
  return AddList(std::move(list));
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND) {
  if (Injected("SetupDiCreateDeviceInfoList")) return INVALID_HANDLE_VALUE;
  auto list = std::make_shared<DeviceList>();
  // Without a class the list takes devices of different classes; with one,
  // SetupDiCreateDeviceInfoA() refuses the others.
  if (classGuid) list->classGuid = *classGuid;
  return AddList(std::move(list));
}

// Adds a device to the list only. Nothing reaches the registry until DIF_REGISTERDEVICE, so
// destroying the set before that drops the device.
BOOL SetupDiCreateDeviceInfoA(HDEVINFO set, LPCSTR deviceName, const GUID* classGuid, LPCSTR, HWND, DWORD flags,
                              PSP_DEVINFO_DATA data) {
  if (Injected("SetupDiCreateDeviceInfoA")) return FALSE;
  auto list = FindList(set);
  if (!list) return Fail(ERROR_INVALID_HANDLE);
  if (!deviceName || !classGuid || !(flags & DICD_GENERATE_ID)) return Fail(ERROR_INVALID_PARAMETER);
  const std::string name = deviceName;
  // A backslash would add a level to the instance id, which has to keep its three parts.
  if (name.empty() || name.size() > 200 || name.find_first_of("\\/ ") != std::string::npos)
    return Fail(ERROR_INVALID_DEVINST_NAME);
  if (list->classGuid && GuidText(*list->classGuid) != GuidText(*classGuid)) return Fail(ERROR_CLASS_MISMATCH);
  std::string upper = name;
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  try {
    auto& registry = winsys::MachineRegistry();
    // Takes the lowest free number: "widget" becomes Root\WIDGET\0000, or Root\WIDGET\0001 if that
    // is taken. Four digits and the terminator fit the buffer, as the loop ends at 9999.
    for (int number = 0; number < 10000; ++number) {
      char instance[8];
      std::snprintf(instance, sizeof instance, "%04d", number);
      const std::string id = "Root\\" + upper + "\\" + instance;
      // The list is searched too, because its unregistered devices are not in the registry yet and
      // would otherwise get the same id.
      const bool taken = registry.keyExists(EnumKeyOf(id)) ||
                         std::any_of(list->members.begin(), list->members.end(),
                                     [&](const DeviceMember& m) { return SameText(m.instanceId, id); });
      if (taken) continue;
      DeviceMember member;
      member.instanceId = id;
      member.classGuid = *classGuid;
      member.registered = false;
      list->members.push_back(std::move(member));
      if (data) {
        if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
        data->ClassGuid = *classGuid;
        // The new member is last, so the size after adding it is its position plus one, as
        // Member() expects.
        data->DevInst = static_cast<DWORD>(list->members.size());
        data->Reserved = 0;
      }
      return TRUE;
    }
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
  // Reached only when all 10,000 numbers are taken.
  return Fail(ERROR_DEVINST_ALREADY_EXISTS);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
  if (Injected("SetupDiEnumDeviceInfo")) return FALSE;
  auto list = FindList(set);
  if (!list) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  // Callers count up from 0 until this error, which marks the normal end of the list.
  if (index >= list->members.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->ClassGuid = list->members[index].classGuid;
  data->DevInst = index + 1;
  data->Reserved = 0;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, LPDWORD regType,
                                       PBYTE buffer, DWORD bufferSize, LPDWORD requiredSize) {
  if (Injected("SetupDiGetDeviceRegistryPropertyA")) return FALSE;
  std::shared_ptr<DeviceList> list;
  DeviceMember* member = Member(set, data, list);
  if (!member) return FALSE;
  const char* name = property == SPDRP_HARDWAREID ? "HardwareID"
                     : property == SPDRP_CLASS    ? "Class"
                     : property == SPDRP_SERVICE  ? "Service"
                                                  : nullptr;
  if (!name) return Fail(ERROR_INVALID_REG_PROPERTY);
  const DWORD wantedType = property == SPDRP_HARDWAREID ? REG_MULTI_SZ : REG_SZ;
  try {
    // An unregistered device has no key to read, so hardware ids that were set are all it can
    // report.
    if (!member->registered) {
      if (property != SPDRP_HARDWAREID || member->pendingHardwareIds.empty()) return Fail(ERROR_INVALID_DATA);
      std::vector<std::uint8_t> bytes;
      // Each id gets its own zero and the list one more: "A" and "BC" become A 0 B C 0 0, six
      // bytes.
      for (const auto& id : member->pendingHardwareIds) {
        bytes.insert(bytes.end(), id.begin(), id.end());
        bytes.push_back(0);
      }
      bytes.push_back(0);
      return GiveBytes(bytes, REG_MULTI_SZ, regType, buffer, bufferSize, requiredSize);
    }
    auto& registry = winsys::MachineRegistry();
    const std::string key = EnumKeyOf(member->instanceId);
    auto value = registry.value(key, name);
    // Tells a device that lacks the property from one whose key has been removed since the list
    // was made.
    if (!value) return Fail(registry.keyExists(key) ? ERROR_INVALID_DATA : ERROR_NO_SUCH_DEVINST);
    if (value->type != wantedType) return Fail(ERROR_INVALID_DATA);
    // The stored value is converted first, so the size reported is that of the converted bytes,
    // not of the UTF-16 data.
    return GiveBytes(winsys::detail::AnsiValueBytes(*value), wantedType, regType, buffer, bufferSize, requiredSize);
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
}

BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, const BYTE* buffer,
                                       DWORD size) {
  if (Injected("SetupDiSetDeviceRegistryPropertyA")) return FALSE;
  std::shared_ptr<DeviceList> list;
  DeviceMember* member = Member(set, data, list);
  if (!member) return FALSE;
  if (property != SPDRP_HARDWAREID) return Fail(ERROR_INVALID_REG_PROPERTY);
  // The two closing zeros are required because the loop below builds strings straight from the
  // buffer, and the last zero keeps each of them inside it.
  if (!buffer || size < 2 || buffer[size - 1] != 0 || buffer[size - 2] != 0) return Fail(ERROR_INVALID_DATA);
  std::vector<std::string> ids;
  // For A 0 B 0 0 the position goes 0, 2, 4 and stops at the zero there, giving "A" and "B". Two
  // zeros alone give an empty list.
  for (DWORD at = 0; at < size && buffer[at];) {
    const std::string id(reinterpret_cast<const char*>(buffer + at));
    ids.push_back(id);
    at += static_cast<DWORD>(id.size()) + 1;
  }
  if (!member->registered) {
    // Replaces the earlier ids, and RegisterDevice() writes them out later.
    member->pendingHardwareIds = std::move(ids);
    return TRUE;
  }
  std::vector<std::u16string> wide;
  for (const auto& id : ids) wide.push_back(winsys::Utf8ToUtf16(id));
  try {
    if (winsys::MachineRegistry().setValue(EnumKeyOf(member->instanceId), "HardwareID",
                                           winsys::RegistryValue::MultiString(wide)) != winsys::RegistryStatus::Ok)
      return Fail(ERROR_NO_SUCH_DEVINST);
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
  return TRUE;
}

// A new device goes through DIF_REGISTERDEVICE, then DIF_SELECTBESTCOMPATDRV, then
// DIF_INSTALLDEVICE; the last checks for both others. `list` is held for the whole call, so the
// member outlives a set destroyed meanwhile.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
  if (Injected("SetupDiCallClassInstaller")) return FALSE;
  std::shared_ptr<DeviceList> list;
  DeviceMember* member = Member(set, data, list);
  if (!member) return FALSE;
  try {
    switch (function) {
      case DIF_REMOVE: return RemoveDevice(*member);
      case DIF_REGISTERDEVICE: return RegisterDevice(*member);
      case DIF_SELECTBESTCOMPATDRV: return SelectBest(*member);
      case DIF_INSTALLDEVICE: {
        if (!member->registered) return Fail(ERROR_DEVINFO_NOT_REGISTERED);
        if (!member->selected) return Fail(ERROR_NO_DRIVER_SELECTED);
        // The install itself is passed along as the default action, and a result other than
        // ERROR_SUCCESS becomes the last error.
        const DWORD result = CallWithCoInstallers(function, set, data, *member,
                                                  [&] { return InstallSelectedDriver(*member); });
        return result == ERROR_SUCCESS ? TRUE : Fail(result);
      }
      case DIF_NEWDEVICEWIZARD_FINISHINSTALL: {
        // There is no default work at this step, so the action answers ERROR_DI_DO_DEFAULT, and
        // that counts as success here.
        const DWORD result = CallWithCoInstallers(function, set, data, *member, [] { return ERROR_DI_DO_DEFAULT; });
        return result == ERROR_SUCCESS || result == ERROR_DI_DO_DEFAULT ? TRUE : Fail(result);
      }
      default: return Fail(ERROR_DI_DO_DEFAULT);
    }
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (Injected("SetupDiDestroyDeviceInfoList")) return FALSE;
  auto& sets = Sets();
  std::lock_guard lock(sets.mutex);
  // Drops only the table's share; a call that already holds the list finishes with it. A second
  // destroy finds no entry and fails.
  return sets.lists.erase(reinterpret_cast<std::uintptr_t>(set)) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

}  // extern "C"
