// What the SetupAPI files share: the registry places of the device tree, the device information sets
// of the calling thread's machine and the drivers found for their devices.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/registry_store.h"
#include "winsys/setupapi.h"

namespace winsys::detail {

inline constexpr std::string_view kEnumKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum";
inline constexpr std::string_view kClassKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class";
inline constexpr std::string_view kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

// One models line of an INF that fits a device.
struct DriverCandidate {
  std::string infPath;     // full Windows path of the INF
  std::string section;     // the install section the models line names (undecorated)
  std::string description;
  std::string manufacturer;
  std::string provider;
  std::string matchedId;   // the device's hardware id the line names
  std::vector<std::string> lineIds;  // every id of the line
  std::size_t rank = 0;    // lower is better: the position of matchedId in the device's list
};

struct DeviceMember {
  std::string instanceId;  // "<enumerator>\<device>\<instance>"
  GUID classGuid{};
  bool registered = true;  // false until DIF_REGISTERDEVICE writes a created device
  std::vector<std::string> pendingHardwareIds;
  std::vector<DriverCandidate> drivers;
  std::optional<std::size_t> selected;
};

struct DeviceList {
  std::optional<GUID> classGuid;
  std::vector<DeviceMember> members;
};

std::string GuidText(const GUID& guid);
std::optional<GUID> ParseGuid(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
std::string Lower(std::string_view text);

// A REG_SZ value as UTF-8; empty when missing or of another type.
std::string StringValue(const RegistryStore& registry, const std::string& key, std::string_view name);
std::string EnumKeyOf(const std::string& instanceId);

// Adds a list to the machine's sets and gives its handle.
HDEVINFO AddList(std::shared_ptr<DeviceList> list);
std::shared_ptr<DeviceList> FindList(HDEVINFO set);
// The member behind a device record of `set`, or nullptr with the last error set.
DeviceMember* Member(HDEVINFO set, PSP_DEVINFO_DATA data, std::shared_ptr<DeviceList>& list);
// Sets the last error and gives FALSE, as a failing Win32 call does.
BOOL Fail(DWORD error);
// True (with the last error set) when a test made `function` fail.
bool Injected(const char* function);

// The device's hardware ids: as stored, or set but not yet registered.
std::vector<std::string> HardwareIds(const DeviceMember& member);
// The setup class name of a GUID ("Net"), from its class key or the standard classes.
std::string ClassNameOf(const GUID& guid);

// Runs the class installer's own DIF_INSTALLDEVICE for the member's selected driver.
DWORD InstallSelectedDriver(DeviceMember& member);
// The co-installers the selected driver's INF registers, called around `classInstaller`.
DWORD CallWithCoInstallers(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data, DeviceMember& member,
                           const std::function<DWORD()>& classInstaller);
// The drivers of the INFs in `folder` (a Windows path) that fit the member, best first.
// A member whose class GUID is all zero takes drivers of any class.
std::vector<DriverCandidate> DriversIn(const std::string& folder, const DeviceMember& member);
// The same for one INF file.
std::vector<DriverCandidate> DriversFrom(const std::string& infPath, const DeviceMember& member);

}  // namespace winsys::detail
