// A device's registry keys: opened through its physical device, written with ZwSetValueKey.
#include "current_thread.h"
#include "io_state.h"
#include "kernel/simulation.h"
#include "kernel/strings.h"
#include "pnp_state.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace kernel::detail {

bool CloseKeyHandle(HANDLE handle) {
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // Erase counts the entries removed, so closing the same handle a second time gives false.
  return io.keys.erase(handle) != 0;
}

}  // namespace kernel::detail

using kernel::detail::ThisMachineIo;

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT deviceObject, ULONG devInstKeyType, ACCESS_MASK /*desiredAccess*/,
                                 PHANDLE devInstRegKey) {
  *devInstRegKey = nullptr;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "IoOpenDeviceRegistryKey")) return STATUS_UNSUCCESSFUL;
  const auto* record = kernel::detail::RecordOf(deviceObject);
  // An empty devnode marks a device that is not a physical one, so it has no key to open.
  if (!record || record->devnode.empty() ||
      (devInstKeyType != PLUGPLAY_REGKEY_DRIVER && devInstKeyType != PLUGPLAY_REGKEY_DEVICE))
    return STATUS_INVALID_PARAMETER;
  const auto key = kernel::detail::DevnodeKey(record->devnode, devInstKeyType);
  if (!key) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto& io = ThisMachineIo();
  std::lock_guard lock(io.mutex);
  // Stepping before use makes the first handle 0x40000004. Closing does not step back, so a stale
  // handle is not mistaken for a newer key.
  io.lastKeyHandle += 4;
  *devInstRegKey = reinterpret_cast<HANDLE>(io.lastKeyHandle);
  io.keys.emplace(*devInstRegKey, *key);
  return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG /*titleIndex*/, ULONG type, PVOID data,
                       ULONG dataSize) {
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "ZwSetValueKey")) return STATUS_UNSUCCESSFUL;
  std::string key;
  {
    // The path is copied out so that the mutex is free again before the registry is called;
    // nothing may be called out while it is held.
    auto& io = ThisMachineIo();
    std::lock_guard lock(io.mutex);
    auto found = io.keys.find(keyHandle);
    if (found == io.keys.end()) return STATUS_INVALID_HANDLE;
    key = found->second;
  }
  winsys::RegistryValue value;
  value.type = type;
  const auto* bytes = static_cast<const UCHAR*>(data);
  // With a size of 0 the value is stored empty and the data pointer is not used.
  if (dataSize) value.data.assign(bytes, bytes + dataSize);
  // The registry fails either by status or by exception; both become an NTSTATUS here, because a
  // driver expects no C++ exception.
  try {
    const auto status =
        winsys::MachineRegistry().setValue(key, kernel::ToUtf8(*valueName), std::move(value));
    if (status == winsys::RegistryStatus::Ok) return STATUS_SUCCESS;
    return status == winsys::RegistryStatus::NotFound ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_UNSUCCESSFUL;
  } catch (const winsys::RegistryError&) {
    return STATUS_UNSUCCESSFUL;
  }
}
