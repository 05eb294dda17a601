// Installing devices through SetupAPI: a root network adapter made, registered, given its best
// driver and installed, then removed; the co-installers around the class installer; driver updates
// of present devices; the OEM INF store.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/temp_machine.h"
#include "win32/sync.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi.h"
#include "winsys/setupapi_inf.h"
#include "winsys/utf16.h"

namespace {

// Both prefixes end in a backslash, so an instance path or a Driver value can be appended
// directly.
constexpr const char* kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kClass = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr const char* kUsbGuid = "{36FC9E60-C465-11CF-8056-444553540000}";

// A package with platform-decorated sections. The hardware id NetBulk leads from Models.NTamd64 to
// Adapter.Install, whose decorated form is the one installed, and from there to the netbulk
// service. Provider, manufacturer and description go through the Strings section.
const char* kAdapterInf = R"([Version]
Signature = "$Windows NT$"
Class = Net
ClassGUID = {4D36E972-E325-11CE-BFC1-08002BE10318}
Provider = %Maker%
[Manufacturer]
%Maker% = Models, NTamd64
[Models.NTamd64]
%Desc% = Adapter.Install, NetBulk
[Adapter.Install.NTamd64]
Characteristics = 0x1
[Adapter.Install.NTamd64.Services]
AddService = netbulk, 2, Adapter.Service
[Adapter.Service]
ServiceType = 1
ServiceBinary = %12%\netbulk.sys
[Strings]
Maker = "Norvalis"
Desc = "Norvalis cable adapter"
)";

// A package with undecorated sections that also registers a co-installer: the CoInstallers section
// writes a CoInstallers32 value naming the test module and its entry point. Its model line matches
// the id without a revision, which is the second id that plugCable writes.
const char* kCableInf = R"([Version]
Class = USB
ClassGUID = {36FC9E60-C465-11CF-8056-444553540000}
[Manufacturer]
Maker = Models
[Models]
Cable = Cable.Install, USB\VID_3D91&PID_0C47
[Cable.Install]
[Cable.Install.Services]
AddService = nvkusb, 2
[Cable.Install.CoInstallers]
AddReg = Cable.Coinstallers.Reg
[Cable.Coinstallers.Reg]
HKR,,CoInstallers32,0x00010000,"TestCoInst.dll,TestCoInstaller"
)";

// Reads a registry string as UTF-8. A missing value and one that is not a string both give
// "(none)", so a failed comparison prints something readable and no caller has to unwrap an
// optional.
std::string Text(const winsys::RegistryStore& registry, const std::string& key, const char* name) {
  auto value = registry.value(key, name);
  auto text = value ? value->asString() : std::nullopt;
  return text ? winsys::Utf16ToUtf8(*text) : "(none)";
}

class DeviceInstallTest : public suite::MachineTest {
 protected:
  winsys::RegistryStore& registry() { return winsys::MachineRegistry(); }

  // Puts the text at the host location behind a Windows path, creating the folders on the way.
  // Binary mode keeps the bytes as given, and the Windows path is returned for use in later calls.
  std::string write(const std::string& windowsPath, const std::string& text) {
    const auto host = pc.hostPath(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
    return windowsPath;
  }

  // A root "Net" device with the hardware id, registered and installed with its best driver.
  bool installAdapter(const char* id, std::string* instance) {
    GUID net;
    DWORD count = 0;
    EXPECT_TRUE(SetupDiClassGuidsFromNameA("Net", &net, 1, &count));
    HDEVINFO set = SetupDiCreateDeviceInfoList(&net, nullptr);
    // SetupAPI checks the size member, so it has to be filled in before the structure is passed.
    SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    EXPECT_TRUE(SetupDiCreateDeviceInfoA(set, "Net", &net, nullptr, nullptr, DICD_GENERATE_ID, &data));
    // The property is a multi-string: one NUL ends the id and a second ends the list, so "NetBulk"
    // is sent as 9 bytes.
    std::string ids = std::string(id) + '\0' + '\0';
    EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(ids.data()),
                                                  static_cast<DWORD>(ids.size())));
    // The device is registered before any driver is looked for, which is why a failed search below
    // has something to remove.
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &data));
    // The order matters: the compatible list must exist before the best entry can be selected, and
    // the selection must be made before the install. The first failure skips the remaining steps.
    const bool installed = SetupDiBuildDriverInfoList(set, &data, SPDIT_COMPATDRIVER) &&
                           SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, set, &data) &&
                           SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &data);
    // Takes the registered device away again, so a failed install leaves no key behind.
    if (!installed) SetupDiCallClassInstaller(DIF_REMOVE, set, &data);
    // A fresh set is built to read back what the system now lists, independent of the set used for
    // installing.
    HDEVINFO all = SetupDiGetClassDevsA(&net, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA listed{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    char buffer[64] = {};
    // Reads the service of the first present Net device. The buffer starts zeroed, so the caller
    // gets an empty string when there is no device or no service.
    if (SetupDiEnumDeviceInfo(all, 0, &listed))
      SetupDiGetDeviceRegistryPropertyA(all, &listed, SPDRP_SERVICE, nullptr, reinterpret_cast<PBYTE>(buffer),
                                        sizeof buffer, nullptr);
    if (instance) *instance = buffer;
    SetupDiDestroyDeviceInfoList(all);
    SetupDiDestroyDeviceInfoList(set);
    return installed;
  }

  // A plugged cable as the USB bus writes it: hardware ids, no driver yet.
  void plugCable(const std::string& instance) {
    // The key is built directly in the registry, with no SetupAPI call, to stand for a device that
    // was found but has no driver. Ids run from the most specific to the more general one.
    const std::string key = kEnum + instance;
    registry().createKey(key);
    registry().setValue(key, "HardwareID",
                        winsys::RegistryValue::MultiString({u"USB\\VID_3D91&PID_0C47&REV_0100", u"USB\\VID_3D91&PID_0C47"}));
    registry().setValue(key, "ClassGUID", winsys::RegistryValue::String(winsys::Utf8ToUtf16(kUsbGuid)));
    winsys::SetDevicePresent(instance, true);
  }

  static const char* takeCoInstallerCalls() {
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so asking for the
    // calls cannot itself load the co-installer. The handle still counts as a reference, which
    // dlclose gives back.
    void* module = dlopen(TEST_COINSTALLER, RTLD_NOW | RTLD_NOLOAD);
    if (!module) return "(not loaded)";
    auto take = reinterpret_cast<const char* (*)()>(dlsym(module, "TestCoInstallerTakeCalls"));
    // Taking the calls also empties the record; the co-installer test relies on this to see just
    // the calls made since the last take.
    const char* calls = take();
    dlclose(module);
    return calls;
  }
};

TEST_F(DeviceInstallTest, ARootAdapterGetsItsDriverAndServiceAndGoesWithBothKeys) {
  write("C:\\WINDOWS\\inf\\netbulk.inf", kAdapterInf);
  std::string service;
  ASSERT_TRUE(installAdapter("NetBulk", &service));
  EXPECT_EQ(service, "netbulk");
  // DICD_GENERATE_ID forms the instance from the name "Net" and a four-digit number, the first
  // being 0000.
  const std::string key = std::string(kEnum) + "Root\\NET\\0000";
  ASSERT_TRUE(registry().keyExists(key));
  EXPECT_EQ(Text(registry(), key, "Class"), "Net");
  const std::string driver = Text(registry(), key, "Driver");
  // The Driver value is the class GUID plus a number, and appended to kClass it names the device's
  // driver key.
  EXPECT_EQ(driver, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000");
  // The INF already lies in the Windows inf folder, so its own name is recorded and no oem name is
  // given.
  EXPECT_EQ(Text(registry(), kClass + driver, "InfPath"), "netbulk.inf");
  EXPECT_EQ(Text(registry(), kClass + driver, "InfSection"), "Adapter.Install.NTamd64");
  // The matching id is stored in lower case, although both the INF and the device spell it
  // "NetBulk".
  EXPECT_EQ(Text(registry(), kClass + driver, "MatchingDeviceId"), "netbulk");
  // The directory id is expected in the ImagePath as the INF wrote it, not expanded.
  EXPECT_EQ(Text(registry(), "HKLM\\SYSTEM\\CurrentControlSet\\Services\\netbulk", "ImagePath"), "%12%\\netbulk.sys");

  // A second device with the same id must get the next number instead of reusing the first one's
  // key.
  ASSERT_TRUE(installAdapter("NetBulk", nullptr));
  EXPECT_TRUE(registry().keyExists(std::string(kEnum) + "Root\\NET\\0001"));

  GUID net;
  // Lower case on purpose: class names are found regardless of case.
  ASSERT_TRUE(SetupDiClassGuidsFromNameA("net", &net, 1, nullptr));
  HDEVINFO set = SetupDiGetClassDevsA(&net, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  // Index 0 is the device numbered 0000, as the checks after the removal confirm.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
  SetupDiDestroyDeviceInfoList(set);
  // Removal must clear the device key, its driver key and the presence mark together.
  EXPECT_FALSE(registry().keyExists(key));
  EXPECT_FALSE(registry().keyExists(kClass + driver));
  EXPECT_FALSE(winsys::DevicePresent("Root\\NET\\0000"));
}

TEST_F(DeviceInstallTest, NoFittingDriverLeavesNoDevice) {
  write("C:\\WINDOWS\\inf\\netbulk.inf", kAdapterInf);
  EXPECT_FALSE(installAdapter("Other", nullptr));
  // The parent key is checked, not just an instance, so an emptied "NET" key may not stay behind
  // either.
  EXPECT_FALSE(registry().keyExists(std::string(kEnum) + "Root\\NET"));
}

TEST_F(DeviceInstallTest, CoInstallersWrapTheInstallAndOnlyTheUpdateFinishesTheWizard) {
  // Drops calls recorded by earlier tests in the same process. The module may not be loaded yet,
  // which is fine here because the result is ignored.
  takeCoInstallerCalls();
  const std::string inf = write("C:\\Package\\cable.inf", kCableInf);
  plugCable("USB\\VID_3D91&PID_0C47\\5&0&0&1");
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_3D91&PID_0C47", u"C:\\Package\\cable.inf",
                                                 INSTALLFLAG_FORCE, nullptr));
  // The numbers are install function codes: 2 is DIF_INSTALLDEVICE, seen before and after the
  // class installer with a zero result, and 30 is DIF_NEWDEVICEWIZARD_FINISHINSTALL, sent by the
  // update afterwards.
  EXPECT_STREQ(takeCoInstallerCalls(), "pre 2;post 2 00000000;pre 30;");
  const std::string key = std::string(kEnum) + "USB\\VID_3D91&PID_0C47\\5&0&0&1";
  EXPECT_EQ(Text(registry(), key, "Service"), "nvkusb");
  // A package from outside the inf folder is copied in under a generated name, and the driver key
  // refers to that copy.
  EXPECT_EQ(Text(registry(), kClass + Text(registry(), key, "Driver"), "InfPath"), "oem0.inf");
  EXPECT_TRUE(std::filesystem::exists(pc.hostPath("C:\\WINDOWS\\inf\\oem0.pnf")));

  // The class installer alone: the co-installers get their two calls and nothing else.
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  // The device already has a driver, but the list must be built again for this new set before
  // anything can be selected.
  ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &data, SPDIT_COMPATDRIVER));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, set, &data));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &data));
  // No "pre 30" this time: calling the class installer directly does not send the finishing
  // request.
  EXPECT_STREQ(takeCoInstallerCalls(), "pre 2;post 2 00000000;");
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceInstallTest, AnUpdateWithoutAPresentDeviceChangesNothing) {
  write("C:\\Package\\cable.inf", kCableInf);
  plugCable("USB\\VID_3D91&PID_0C47\\5&0&0&1");
  // The device key stays in the registry and only the presence mark goes, so this tells a known
  // but unplugged device from a present one.
  winsys::SetDevicePresent("USB\\VID_3D91&PID_0C47\\5&0&0&1", false);
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_3D91&PID_0C47", u"C:\\Package\\cable.inf",
                                                  INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
  // The failure must come without side effects: the package was not copied into the inf folder.
  EXPECT_FALSE(std::filesystem::exists(pc.hostPath("C:\\WINDOWS\\inf\\oem0.inf")));
}

TEST_F(DeviceInstallTest, AnIdenticalOemInfKeepsItsName) {
  write("C:\\A\\one.inf", kCableInf);
  write("C:\\A\\two.inf", kAdapterInf);
  char16_t stored[260];
  std::vector<std::string> names;
  // The third source repeats the first, so the store must recognise it and return oem0.inf again
  // instead of making oem2.inf.
  for (const char16_t* source : {u"C:\\A\\one.inf", u"C:\\A\\two.inf", u"C:\\A\\one.inf"}) {
    ASSERT_TRUE(SetupCopyOEMInfW(source, nullptr, SPOST_PATH, 0, stored, 260, nullptr, nullptr));
    names.push_back(winsys::Utf16ToUtf8(stored));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\WINDOWS\\inf\\oem0.inf", "C:\\WINDOWS\\inf\\oem1.inf",
                                             "C:\\WINDOWS\\inf\\oem0.inf"}));
}

}  // namespace
