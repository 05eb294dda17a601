// The Win32 registry calls: handles name key paths of the calling thread's machine registry.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ansi_value.h"
#include "win32/machine.h"
#include "win32/version.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"
#include "winsys/winreg.h"

namespace {

// A handle stands for a path and the access asked for when it was opened, not for the key itself.
// Calls look the path up in the store again, so a key deleted while its handle is open shows up as
// missing on the next use.
struct OpenKey {
  std::string path;
  REGSAM access;
};

// The machine's open key handles. Numbers stay far below the predefined keys (0x80000000 and up).
struct KeyHandles {
  // Guards both fields below, since threads of one machine share the table.
  std::mutex mutex;
  std::map<std::uintptr_t, OpenKey> keys;
  // Goes up by 4 with each open (0x100, 0x104, ...) and is not wound back on close, so a closed
  // handle does not come to name a key opened later.
  std::uintptr_t next = 0x100;
};

KeyHandles& Handles() { return win32::Machine::current().local<KeyHandles>(); }

// Gives a copy, so the lock is free again before the caller turns to the store and another thread
// may close the handle meanwhile. HKEY_LOCAL_MACHINE has no table entry and carries full access; a
// number that is not in the table gives nothing, which callers report as ERROR_INVALID_HANDLE.
std::optional<OpenKey> Resolve(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return OpenKey{"HKLM", KEY_ALL_ACCESS};
  auto& handles = Handles();
  std::lock_guard lock(handles.mutex);
  auto found = handles.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (found == handles.keys.end()) return std::nullopt;
  return found->second;
}

// A null or empty subkey means the parent itself, so opening it gives a second handle to the same
// key.
std::string Join(const std::string& parent, LPCSTR subKey) {
  if (!subKey || !*subKey) return parent;
  return parent + "\\" + subKey;
}

// Every bit of `right` must have been asked for at open: a handle opened with KEY_SET_VALUE alone
// cannot query.
bool Allows(const OpenKey& key, REGSAM right) { return (key.access & right) == right; }

// Runs a call against the machine registry; a registry file that cannot be opened fails the call.
template <class Call>
LONG WithRegistry(Call call) {
  try {
    // The registry is fetched inside the try, so a failure to open it becomes an error code here
    // instead of an exception leaving the C interface.
    return call(winsys::MachineRegistry());
  } catch (const winsys::RegistryError&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

void Put(LPDWORD out, DWORD value) {
  if (out) *out = value;
}

}  // namespace

extern "C" {

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto parent = Resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const std::string path = Join(parent->path, subKey);
  return WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    // The key must exist before a handle is given out. `result` was set to null earlier and stays
    // so on this and the other later failures.
    if (!registry.keyExists(path)) return ERROR_FILE_NOT_FOUND;
    auto& handles = Handles();
    std::lock_guard lock(handles.mutex);
    const std::uintptr_t number = handles.next;
    handles.next += 4;
    handles.keys.emplace(number, OpenKey{path, desired});
    *result = reinterpret_cast<HKEY>(number);
    return ERROR_SUCCESS;
  });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classNameSize, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWriteTime) {
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!Allows(*open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  return WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    auto keys = registry.subkeyNames(open->path);
    auto names = registry.valueNames(open->path);
    if (!keys || !names) return ERROR_BADKEY;  // deleted while open
    DWORD longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& name : *keys) longestKey = std::max<DWORD>(longestKey, static_cast<DWORD>(name.size()));
    for (const auto& name : *names) {
      longestName = std::max<DWORD>(longestName, static_cast<DWORD>(name.size()));
      // Data is measured in its ANSI form, the same conversion RegQueryValueExA applies, so a
      // buffer of the longest size reported here holds any of these values. The name lengths leave
      // out the terminator, so a name buffer needs one more.
      if (auto value = registry.value(open->path, name))
        longestData = std::max<DWORD>(longestData, static_cast<DWORD>(winsys::detail::AnsiValueBytes(*value).size()));
    }
    // Classes are reported as empty. The terminator is written only when the caller's buffer has
    // room for at least one character.
    if (className && classNameSize && *classNameSize) className[0] = '\0';
    Put(classNameSize, 0);
    Put(subKeys, static_cast<DWORD>(keys->size()));
    Put(maxSubKeyLength, longestKey);
    Put(maxClassLength, 0);
    Put(values, static_cast<DWORD>(names->size()));
    Put(maxValueNameLength, longestName);
    Put(maxValueLength, longestData);
    Put(securityDescriptorSize, 0);
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR className,
                   LPDWORD classNameSize, LPFILETIME lastWriteTime) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!Allows(*open, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  return WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    auto keys = registry.subkeyNames(open->path);
    if (!keys) return ERROR_BADKEY;
    // The names are fetched anew on each call, so an index counts in the present list. A caller
    // that deletes key 0 and then asks for index 1 passes over the key that moved down to 0.
    if (index >= keys->size()) return ERROR_NO_MORE_ITEMS;
    const std::string& found = (*keys)[index];
    // The size counts the terminator on the way in but not on the way out: "Run" needs 4 and
    // reports 3. When the buffer is too small, `nameSize` is left as it was.
    if (found.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameSize = static_cast<DWORD>(found.size());
    if (className && classNameSize && *classNameSize) className[0] = '\0';
    Put(classNameSize, 0);
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!Allows(*open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  return WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    // Tells a key deleted while open (ERROR_BADKEY) from a value that is not there
    // (ERROR_FILE_NOT_FOUND).
    if (!registry.keyExists(open->path)) return ERROR_BADKEY;
    auto value = registry.value(open->path, valueName ? valueName : "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    const auto bytes = winsys::detail::AnsiValueBytes(*value);
    const auto size = static_cast<DWORD>(bytes.size());
    Put(type, value->type);
    if (!data) {
      Put(dataSize, size);
      return ERROR_SUCCESS;
    }
    // The caller's room has to be read before the needed size overwrites it. With room for 4 bytes
    // and a value of 10, `dataSize` becomes 10 and nothing is copied, so the caller can retry with
    // a larger buffer.
    const DWORD room = *dataSize;
    *dataSize = size;
    if (size > room) return ERROR_MORE_DATA;
    std::copy(bytes.begin(), bytes.end(), data);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // Join would turn an empty name into the open key's own path, and the call would delete that
  // key.
  if (!subKey || !*subKey) return ERROR_BADKEY;
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  const std::string path = Join(open->path, subKey);
  // The Windows 95 family deletes a key with everything below it; the NT family refuses while
  // subkeys remain, which comes back as ERROR_ACCESS_DENIED.
  const bool olderFamily = win32::Machine::current().settings().platformId == VER_PLATFORM_WIN32_WINDOWS;
  return WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    switch (olderFamily ? registry.deleteTree(path) : registry.deleteKey(path)) {
      case winsys::RegistryStatus::Ok: return ERROR_SUCCESS;
      case winsys::RegistryStatus::NotFound: return ERROR_FILE_NOT_FOUND;
      case winsys::RegistryStatus::HasSubkeys: return ERROR_ACCESS_DENIED;
      case winsys::RegistryStatus::BadPath: return ERROR_BADKEY;
      case winsys::RegistryStatus::WriteFailed: return ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_REGISTRY_IO_FAILED;
  });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, void*, PHKEY result, LPDWORD) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto parent = Resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const std::string path = Join(parent->path, subKey);
  const LONG created = WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    switch (registry.createKey(path)) {
      case winsys::RegistryStatus::Ok: return ERROR_SUCCESS;
      case winsys::RegistryStatus::BadPath: return ERROR_BADKEY;
      default: return ERROR_REGISTRY_IO_FAILED;
    }
  });
  // The handle comes from the ordinary open, which needs the key to exist, so creation goes first.
  // If another thread deletes the key in between, the result is ERROR_FILE_NOT_FOUND.
  return created == ERROR_SUCCESS ? RegOpenKeyExA(key, subKey, 0, desired, result) : created;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  auto open = Resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!Allows(*open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  winsys::RegistryValue value;
  const char* text = reinterpret_cast<const char*>(data);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Stops at the first null or at `dataSize`, whichever comes first, so text without a
    // terminator is not read past its end.
    value = winsys::RegistryValue::String(winsys::Utf8ToUtf16(std::string(text, strnlen(text, dataSize))), type);
  } else if (type == REG_MULTI_SZ) {
    std::vector<std::u16string> items;
    // An empty item or the end of the data closes the list. For "a\0b\0\0" (5 bytes) `at` goes 0,
    // 2, 4 and stops on the null there; a last item without a terminator moves `at` past the end,
    // which stops the loop too.
    for (DWORD at = 0; at < dataSize && text[at];) {
      const std::string item(text + at, strnlen(text + at, dataSize - at));
      items.push_back(winsys::Utf8ToUtf16(item));
      at += static_cast<DWORD>(item.size()) + 1;
    }
    value = winsys::RegistryValue::MultiString(items);
  } else {
    value.type = type;
    value.data.assign(data, data + dataSize);
  }
  return WithRegistry([&](winsys::RegistryStore& registry) -> LONG {
    switch (registry.setValue(open->path, valueName ? valueName : "", std::move(value))) {
      case winsys::RegistryStatus::Ok: return ERROR_SUCCESS;
      case winsys::RegistryStatus::NotFound: return ERROR_BADKEY;
      default: return ERROR_REGISTRY_IO_FAILED;
    }
  });
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  auto& handles = Handles();
  std::lock_guard lock(handles.mutex);
  // Erase gives the number of entries removed, so closing a handle twice fails the second time.
  return handles.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"
