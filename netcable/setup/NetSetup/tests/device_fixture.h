// A machine for the setup library's tests, with helpers that lay out devices and files as the USB bus,
// earlier installations and driver packages would.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_machine.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi.h"
#include "winsys/utf16.h"

namespace nicsetup::testing {

inline constexpr const char* kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
inline constexpr const char* kClassKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";
inline constexpr const char* kUsbGuid = "{36FC9E60-C465-11CF-8056-444553540000}";
inline constexpr const char* kNetGuid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The adapter driver's INF: the hardware id "NetBulk", the service netbulk.
inline constexpr const char* kAdapterInf = R"([Version]
Class = Net
ClassGUID = {4D36E972-E325-11CE-BFC1-08002BE10318}
[Manufacturer]
Maker = Models, NTamd64
[Models.NTamd64]
"Cable adapter" = Adapter.Install, NetBulk
[Adapter.Install.NTamd64]
Characteristics = 0x1
[Adapter.Install.NTamd64.Services]
AddService = netbulk, 2
)";

// The cable's USB driver package INF.
inline constexpr const char* kCableInf = R"([Version]
Class = USB
ClassGUID = {36FC9E60-C465-11CF-8056-444553540000}
[Manufacturer]
Maker = Models
[Models]
"Cable" = Cable.Install, USB\VID_3D91&PID_0C47
[Cable.Install]
[Cable.Install.Services]
AddService = nvkusb, 2
[Halvern]
USB\VID_3D91&PID_0C47
)";

// Adapters: physical ones with and without a service, a virtual one, and the cable's own.
inline constexpr const char* kAdaptersInf = R"([Version]
ClassGUID = {4D36E972-E325-11CE-BFC1-08002BE10318}
[Manufacturer]
Maker = Models
[Models]
"Adapter A" = Physical, pci\nic_a
"Adapter B" = NoService, pci\nic_b
"Adapter C" = Physical, pci\nic_c
"Adapter D" = Physical, pci\nic_d
"Virtual" = Virtual, vnic
"Cable adapter" = Physical, NetBulk
[Physical]
Characteristics = 0x84
[Physical.Services]
AddService = nicdrv, 2
[NoService]
Characteristics = 0x84
[Virtual]
Characteristics = 0x1
[Virtual.Services]
AddService = vnicdrv, 2
)";

inline constexpr const char* kProtocolsInf = R"([Version]
ClassGUID = {4D36E975-E325-11CE-BFC1-08002BE10318}
[Manufacturer]
Maker = Models
[Models]
"Internet protocol" = Tcp, ms_tcpip
"Path relay" = Relay, pathrelay
[Tcp]
[Relay]
[Relay.Services]
AddService = pathrelay, 2
)";

// The helpers on any fixture that has a temporary machine `pc`.
template <class Base>
class SetupFixture : public Base {
 protected:
  // Every Windows installation has its INF folder.
  SetupFixture() { std::filesystem::create_directories(this->pc.hostPath("C:\\WINDOWS\\inf")); }

  winsys::RegistryStore& registry() { return winsys::MachineRegistry(); }

  std::string write(const std::string& windowsPath, const std::string& text) {
    const auto host = this->pc.hostPath(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
    return windowsPath;
  }

  bool exists(const std::string& windowsPath) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(this->pc.hostPath(windowsPath), error));
  }

  // A device as the bus and an earlier installation left it; `className` empty: no Class value.
  void addDevice(const std::string& instance, const char* classGuid, const std::string& className,
                 const std::vector<std::u16string>& ids, bool present) {
    const std::string key = kEnum + instance;
    registry().createKey(key);
    registry().setValue(key, "HardwareID", winsys::RegistryValue::MultiString(ids));
    registry().setValue(key, "ClassGUID", winsys::RegistryValue::String(winsys::Utf8ToUtf16(classGuid)));
    if (!className.empty())
      registry().setValue(key, "Class", winsys::RegistryValue::String(winsys::Utf8ToUtf16(className)));
    winsys::SetDevicePresent(instance, present);
  }

  // The instances left in the Enum tree.
  std::set<std::string> devices() {
    std::set<std::string> found;
    for (const auto& bus : registry().subkeyNames(std::string(kEnum)).value_or(std::vector<std::string>{}))
      for (const auto& device : registry().subkeyNames(kEnum + bus).value_or(std::vector<std::string>{}))
        for (const auto& instance :
             registry().subkeyNames(kEnum + bus + "\\" + device).value_or(std::vector<std::string>{}))
          found.insert(bus + "\\" + device + "\\" + instance);
    return found;
  }

  std::string text(const std::string& key, const char* name) {
    auto value = registry().value(key, name);
    auto string = value ? value->asString() : std::nullopt;
    return string ? winsys::Utf16ToUtf8(*string) : "(none)";
  }
};

using SetupMachineTest = SetupFixture<suite::MachineTest>;

}  // namespace nicsetup::testing
