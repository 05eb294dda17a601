// The layer's side of device names: CreateFileA, ReadFile and WriteFile call these first.
#pragma once

#include <optional>

#include "handles.h"
#include "win32/devices.h"

namespace win32::detail {

class DeviceObject : public KernelObject {
 public:
  explicit DeviceObject(std::shared_ptr<DeviceFile> file) : file(std::move(file)) {}
  const std::shared_ptr<DeviceFile> file;
};

// Nothing when no registered family claims the name; otherwise the new handle, or
// INVALID_HANDLE_VALUE with the family's last error.
std::optional<HANDLE> OpenDeviceByName(const DeviceOpenRequest& request);

// Nothing when `handle` is not a device; otherwise the device's result.
std::optional<BOOL> ReadDevice(HANDLE handle, void* buffer, DWORD count, DWORD* done);
std::optional<BOOL> WriteDevice(HANDLE handle, const void* buffer, DWORD count, DWORD* done);

}  // namespace win32::detail
