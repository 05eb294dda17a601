// The device exports: the root network adapter, stray cable devices and the cable's driver update.
#include <string>

#include "cable_names.h"
#include "device_walk.h"
#include "nicsetup/nicsetup.h"
#include "win32/sync.h"
#include "winsys/utf16.h"

namespace {

using namespace nicsetup;

// Longer identifiers are refused rather than cut into another one.
constexpr std::size_t kMaxIdLength = 255;

// An empty id is refused like a null one; 255 characters is the longest accepted.
bool UsableId(LPCSTR id) { return id && *id && std::string_view(id).size() <= kMaxIdLength; }

// Best compatible driver, else the one the user picks from a folder; then the installation.
bool InstallWithDriver(HDEVINFO set, SP_DEVINFO_DATA& device) {
  // The folder prompt comes up only when building the compatible list or selecting from it fails.
  const bool chosen = (SetupDiBuildDriverInfoList(set, &device, SPDIT_COMPATDRIVER) &&
                       SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, set, &device)) ||
                      SetupDiSelectOEMDrv(nullptr, set, &device);
  // The installer works with the driver selected above, so it is not called without one.
  return chosen && SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &device);
}

}  // namespace

extern "C" {

int HrInstallNetAdapter(LPCSTR hardwareId) {
  if (!UsableId(hardwareId)) return 0;
  auto net = ClassGuid(kNetClass);
  if (!net) return 0;
  HDEVINFO set = SetupDiCreateDeviceInfoList(&*net, nullptr);
  if (set == INVALID_HANDLE_VALUE) return 0;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  std::string ids = hardwareId;
  // The hardware id property is a multi-string: one NUL ends the id, a second ends the list. Both
  // count in size(), so an id of 8 characters is written as 10 bytes.
  ids.append(2, '\0');
  bool installed = false;
  // The order matters: the element must exist before it can carry the id, and the id must be set
  // before the driver search, which matches on it.
  if (SetupDiCreateDeviceInfoA(set, kNetClass, &*net, nullptr, nullptr, DICD_GENERATE_ID, &device) &&
      SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(ids.data()),
                                        static_cast<DWORD>(ids.size())) &&
      SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device)) {
    installed = InstallWithDriver(set, device);
    if (!installed) {
      // The removal below can overwrite the last error, so the reason the installation failed is
      // put back for the caller.
      const DWORD error = GetLastError();
      // The device is already registered here; without this it would stay behind with no driver.
      RemoveDevice(set, device);
      SetLastError(error);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return installed ? 1 : 0;
}

int HrRemoveNetAdapter(LPCSTR hardwareId) {
  if (!UsableId(hardwareId)) return 0;
  auto net = ClassGuid(kNetClass);
  if (!net) return 0;
  const std::string wanted = hardwareId;
  ForEachDevice(&*net, DIGCF_PRESENT, [&](HDEVINFO set, SP_DEVINFO_DATA& device) {
    // Only the first hardware id counts; a match further down the device's list is not looked for.
    auto id = FirstPropertyString(set, device, SPDRP_HARDWAREID);
    if (id && SameText(*id, wanted)) RemoveDevice(set, device);
  });
  return 1;
}

int HrDeleteUnknownUsbDevice() {
  const bool listed = ForEachDevice(nullptr, DIGCF_PRESENT, [](HDEVINFO set, SP_DEVINFO_DATA& device) {
    auto id = FirstPropertyString(set, device, SPDRP_HARDWAREID);
    // A device whose hardware id cannot be read is left alone.
    if (!id || !NamesCable(*id)) return;
    auto className = FirstPropertyString(set, device, SPDRP_CLASS);
    // A device without a readable class counts as stray too, and only those of class "usb" are
    // kept.
    if (!className || Lower(*className) != kUsbClass) RemoveDevice(set, device);
  });
  return listed ? 1 : 0;
}

int HrUpdateUsbPnp(LPCSTR infPath) {
  if (!infPath || !*infPath) return 0;
  const std::u16string id = winsys::Utf8ToUtf16(kCableHardwareId);
  const std::u16string path = winsys::Utf8ToUtf16(infPath);
  BOOL reboot = FALSE;
  // The force flag installs this INF's driver even where Windows ranks the present one as the
  // better match.
  return UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), path.c_str(), INSTALLFLAG_FORCE, &reboot) ? 1 : 0;
}

}  // extern "C"
