// Devices that CreateFileA opens by a device name ("COM1", "\\.\COM1", "\\.\PIPEDEV-1") instead of
// by a path. A stand-in layer registers its family of names once; CreateFileA asks the registered
// families before it treats a name as a path, and ReadFile, WriteFile and CloseHandle on the
// returned handle reach the device, and DeviceIoControl its controls.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "win32/types.h"

namespace win32 {

// One open device. Results follow Win32: TRUE, or FALSE with the last error set (SetLastError).
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  virtual BOOL Read(void* buffer, DWORD count, DWORD* done) = 0;
  virtual BOOL Write(const void* buffer, DWORD count, DWORD* done) = 0;
  // DeviceIoControl; a device without controls refuses them with ERROR_INVALID_FUNCTION.
  virtual BOOL Control(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                       DWORD* returned);
};

struct DeviceOpenRequest {
  std::string_view name;  // as the caller wrote it
  DWORD desiredAccess;
  DWORD shareMode;
  DWORD creationDisposition;
  DWORD flagsAndAttributes;
};

// True when `name` belongs to the family (whether or not such a device exists).
using DeviceNameMatcher = std::function<bool(std::string_view name)>;
// The open device, or nullptr with the last error set.
using DeviceOpener = std::function<std::shared_ptr<DeviceFile>(const DeviceOpenRequest& request)>;

// Registers a family of device names for the whole process. Registering is idempotent per `family`
// key, so a layer may register from every entry point that needs it.
void RegisterDeviceNames(std::string_view family, DeviceNameMatcher matches, DeviceOpener open);

// The device behind a handle that CreateFileA returned for a device name; nullptr (last error
// ERROR_INVALID_HANDLE) for any other handle.
std::shared_ptr<DeviceFile> DeviceFromHandle(HANDLE handle);

}  // namespace win32
