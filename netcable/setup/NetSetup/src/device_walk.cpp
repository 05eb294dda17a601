/*
 * Walks device lists and hands each device to a callback, which can read its properties or remove
 * it. ForEachDevice owns the list and destroys it after the walk, so a callback must not keep the
 * handle. RemoveCableUsbDevices joins the pieces: class name to GUID, walk, first hardware id,
 * removal.
 */
#include "device_walk.h"

#include <vector>

#include "cable_names.h"
#include "win32/sync.h"

namespace nicsetup {

bool ForEachDevice(const GUID* classGuid, DWORD flags, const std::function<void(HDEVINFO, SP_DEVINFO_DATA&)>& visit) {
  HDEVINFO set = SetupDiGetClassDevsA(classGuid, nullptr, nullptr, classGuid ? flags : flags | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) visit(set, device);
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

std::optional<std::string> FirstPropertyString(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  DWORD size = 0;
  // With no buffer this call only asks for the size; "insufficient buffer" is the expected answer.
  SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, nullptr, 0, &size);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 64 * 1024) return std::nullopt;
  std::vector<BYTE> buffer(size + 2, 0);  // a value without its terminators still ends in NUL here
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, buffer.data(), size, nullptr))
    return std::nullopt;
  // Copying stops at the first NUL, so "A\0B\0\0" gives "A".
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

std::optional<GUID> ClassGuid(const char* className) {
  GUID guid{};
  DWORD count = 0;
  if (!SetupDiClassGuidsFromNameA(className, &guid, 1, &count) || count == 0) return std::nullopt;
  return guid;
}

void RemoveDevice(HDEVINFO set, SP_DEVINFO_DATA& device) { SetupDiCallClassInstaller(DIF_REMOVE, set, &device); }

bool RemoveCableUsbDevices() {
  auto usb = ClassGuid(kUsbClass);
  if (!usb) return false;
  // Without DIGCF_PRESENT the list also holds devices that are unplugged now.
  return ForEachDevice(&*usb, 0, [](HDEVINFO set, SP_DEVINFO_DATA& device) {
    auto id = FirstPropertyString(set, device, SPDRP_HARDWAREID);
    if (id && NamesCable(*id)) RemoveDevice(set, device);
  });
}

}  // namespace nicsetup
