// Registry keys by name: open, enumerate subkeys and read values over the machine's registry. A
// key handle holds the key's path, so a key deleted after the open answers STATUS_KEY_DELETED.
#include <cstring>

#include "current_thread.h"
#include "io_state.h"
#include "kernel/strings.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

// The open key's path; empty when the handle is not an open key.
std::string KeyPathOf(HANDLE handle) {
  // A returned copy of the path stays usable after the lock is dropped, even if the handle is
  // closed meanwhile.
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  auto found = io.keys.find(handle);
  return found == io.keys.end() ? std::string() : found->second;
}

// The hook is copied under the lock and called outside it, so it may itself make registry calls or
// replace the hook, both of which take the same mutex.
void CallHook(const char* routine, const std::string& key) {
  RegistryCallHook hook;
  {
    auto& io = ThisMachineIo();
    std::lock_guard lock(io.mutex);
    hook = io.registryHook;
  }
  if (hook) hook(routine, key);
}

// Fills a variable-length answer: `fixed` bytes of head, then `tail`. The usual buffer rules.
NTSTATUS Answer(PVOID buffer, ULONG length, PULONG resultLength, const void* head, ULONG fixed, const void* tail,
                ULONG tailLength) {
  *resultLength = fixed + tailLength;
  // The full size is already in resultLength, so a caller can retry with enough room. With a
  // 12-byte head and a 4-byte tail, a length of 10 gets nothing, 12 to 15 get the head alone with
  // STATUS_BUFFER_OVERFLOW, and 16 gets everything.
  if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(buffer, head, fixed);
  if (length < fixed + tailLength) return STATUS_BUFFER_OVERFLOW;
  if (tailLength) std::memcpy(static_cast<PUCHAR>(buffer) + fixed, tail, tailLength);
  return STATUS_SUCCESS;
}

}  // namespace
}  // namespace kernel::detail

using kernel::detail::ThisMachineIo;

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK /*desiredAccess*/, POBJECT_ATTRIBUTES objectAttributes) {
  *keyHandle = nullptr;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "ZwOpenKey")) return STATUS_UNSUCCESSFUL;
  if (!objectAttributes || !objectAttributes->ObjectName) return STATUS_INVALID_PARAMETER;
  std::string path = kernel::ToUtf8(*objectAttributes->ObjectName);
  // With a root handle the name is relative, so the root's stored path is put in front. An unknown
  // root handle fails before the hook is called.
  if (objectAttributes->RootDirectory) {
    const std::string root = kernel::detail::KeyPathOf(objectAttributes->RootDirectory);
    if (root.empty()) return STATUS_INVALID_HANDLE;
    path = root + "\\" + path;
  }
  // The hook runs before the registry is looked at, so a change it makes to the key affects the
  // result of this very call.
  kernel::detail::CallHook("ZwOpenKey", path);
  try {
    // The registry lock is not needed for this lookup; io.mutex is taken only afterwards, to
    // record the handle.
    if (!winsys::MachineRegistry().keyExists(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  } catch (const winsys::RegistryError&) {
    return STATUS_UNSUCCESSFUL;
  }
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // The counter moves on before it is used, so a new open gets its own handle even when the same
  // key is already open.
  io.lastKeyHandle += 4;
  *keyHandle = reinterpret_cast<HANDLE>(io.lastKeyHandle);
  io.keys.emplace(*keyHandle, path);
  return STATUS_SUCCESS;
}

NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS keyInformationClass,
                        PVOID keyInformation, ULONG length, PULONG resultLength) {
  *resultLength = 0;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "ZwEnumerateKey")) return STATUS_UNSUCCESSFUL;
  const std::string path = kernel::detail::KeyPathOf(keyHandle);
  if (path.empty()) return STATUS_INVALID_HANDLE;
  if (keyInformationClass != KeyBasicInformation) return STATUS_INVALID_PARAMETER;
  kernel::detail::CallHook("ZwEnumerateKey", path);
  std::optional<std::vector<std::string>> names;
  try {
    names = winsys::MachineRegistry().subkeyNames(path);
  } catch (const winsys::RegistryError&) {
    return STATUS_UNSUCCESSFUL;
  }
  // No list at all means the key has gone since it was opened, while an empty list is a key
  // without subkeys and falls through to STATUS_NO_MORE_ENTRIES at index 0.
  if (!names) return STATUS_KEY_DELETED;
  if (index >= names->size()) return STATUS_NO_MORE_ENTRIES;
  const std::u16string name = winsys::Utf8ToUtf16((*names)[index]);
  KEY_BASIC_INFORMATION head{};
  // The length is in bytes of UTF-16 with no terminator: a subkey named "Enum" gives 8.
  head.NameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  return kernel::detail::Answer(keyInformation, length, resultLength, &head, offsetof(KEY_BASIC_INFORMATION, Name),
                                name.data(), head.NameLength);
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength) {
  *resultLength = 0;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "ZwQueryValueKey")) return STATUS_UNSUCCESSFUL;
  const std::string path = kernel::detail::KeyPathOf(keyHandle);
  if (path.empty()) return STATUS_INVALID_HANDLE;
  if (keyValueInformationClass != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
  kernel::detail::CallHook("ZwQueryValueKey", path);
  std::optional<winsys::RegistryValue> value;
  try {
    auto& registry = winsys::MachineRegistry();
    // Checked apart from the value, so that a deleted key answers STATUS_KEY_DELETED and a missing
    // value STATUS_OBJECT_NAME_NOT_FOUND.
    if (!registry.keyExists(path)) return STATUS_KEY_DELETED;
    // A null name is looked up as the empty name.
    value = registry.value(path, valueName ? kernel::ToUtf8(*valueName) : std::string());
  } catch (const winsys::RegistryError&) {
    return STATUS_UNSUCCESSFUL;
  }
  if (!value) return STATUS_OBJECT_NAME_NOT_FOUND;
  KEY_VALUE_PARTIAL_INFORMATION head{};
  head.Type = value->type;
  head.DataLength = static_cast<ULONG>(value->data.size());
  // The head is copied only up to the offset of Data, where the value's bytes begin, so padding at
  // the end of the structure is not counted.
  return kernel::detail::Answer(keyValueInformation, length, resultLength, &head,
                                offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data), value->data.data(), head.DataLength);
}

namespace kernel {

void SetRegistryCallHook(RegistryCallHook hook) {
  auto& io = detail::ThisMachineIo();
  std::lock_guard lock(io.mutex);
  io.registryHook = std::move(hook);
}

}  // namespace kernel
