// The device exports on a machine's device tree: the root adapter's install with the INF folder, a
// package folder the user picks, or nothing; the walks that remove cable devices; the driver update.
#include <gtest/gtest.h>

#include <functional>

#include "device_fixture.h"
#include "nicsetup/nicsetup.h"
#include "win32/sync.h"

namespace {

using namespace nicsetup::testing;

// Calls the device exports on a temporary machine and compares the registry's Enum tree with what
// each call should add, remove or leave alone. Tables of cases build a fresh machine for each row,
// so no row sees another's devices. The destructor clears the folder prompt because the installed
// lambda refers to a row of a table that is gone once the test ends.
class DeviceExportsTest : public SetupMachineTest {
 protected:
  ~DeviceExportsTest() override { winsys::SetOemFolderPrompt(nullptr); }
};

TEST_F(DeviceExportsTest, TheAdapterInstallsFromTheInfFolderOrAPickedPackage) {
  struct Case {
    const char* name;
    const char* infFolder;                     // where the adapter's INF lies, or nullptr
    std::optional<std::string> picked;         // the user's answer to the folder prompt
    int result;
  };
  // The first row's prompt would give nothing, so its success can come only from the INF folder.
  // In the third, the package is there but the cancelled prompt keeps it from being used.
  const Case cases[] = {
      {"INF in the INF folder", "C:\\WINDOWS\\inf", std::nullopt, 1},
      {"package folder picked", "C:\\Package", std::string("C:\\Package"), 1},
      {"pick cancelled", "C:\\Package", std::nullopt, 0},
      {"picked folder without the driver", "C:\\Package", std::string("C:\\Empty"), 0},
  };
  for (const auto& c : cases) {
    suite::TempMachine machine;
    // The scope makes this row's machine the current one and, being declared later, ends before
    // the machine does.
    win32::MachineScope scope(machine.machine());
    // The fixture's write() would put the file on its own machine, pc, so the row's host path is
    // used directly.
    const auto host = machine.hostPath(std::string(c.infFolder) + "\\netbulk.inf");
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::create_directories(machine.hostPath("C:\\Empty"));
    std::ofstream(host) << kAdapterInf;
    winsys::SetOemFolderPrompt([&] { return c.picked; });
    EXPECT_EQ(HrInstallNetAdapter("NetBulk"), c.result) << c.name;
    auto& registry = winsys::MachineRegistry();
    const std::string key = std::string(kEnum) + "Root\\NET\\0000";
    // Checked in both directions: a refused install must not leave a device key behind.
    EXPECT_EQ(registry.keyExists(key), c.result == 1) << c.name;
    if (c.result == 1) {
      auto service = registry.value(key, "Service");
      EXPECT_EQ(service, winsys::RegistryValue::String(u"netbulk")) << c.name;
    }
  }
}

TEST_F(DeviceExportsTest, AnOverlongIdIsRefusedNotCut) {
  write("C:\\WINDOWS\\inf\\netbulk.inf", kAdapterInf);
  // The id has 7 + 250 = 257 characters. The INF is in place, so a missing driver cannot be the
  // reason for the 0.
  const std::string id = "NetBulk" + std::string(250, 'x');
  EXPECT_EQ(HrInstallNetAdapter(id.c_str()), 0);
  EXPECT_TRUE(devices().empty());
}

TEST_F(DeviceExportsTest, TheWalksRemoveTheirDevices) {
  struct Case {
    const char* name;
    std::function<int()> run;
    std::set<std::string> removed;
  };
  // NETBULK has to match the id NetBulk, so case must not matter. The unknown-device walk takes
  // the cable under a wrong class (3) or without a Class value (4); the file-transfer walk takes
  // it under the USB class, present (1) or unplugged (2).
  const std::vector<Case> cases = {
      {"HrRemoveNetAdapter", [] { return HrRemoveNetAdapter("NETBULK"); }, {"Root\\NET\\0000"}},
      {"HrDeleteUnknownUsbDevice", [] { return HrDeleteUnknownUsbDevice(); },
       {"USB\\VID_3D91&PID_0C47\\3", "USB\\VID_3D91&PID_0C47\\4"}},
      {"HrRemoveFileTransfer", [] { return HrRemoveFileTransfer(); },
       {"USB\\VID_3D91&PID_0C47\\1", "USB\\VID_3D91&PID_0C47\\2"}},
  };
  for (const auto& c : cases) {
    suite::TempMachine machine;
    win32::MachineScope scope(machine.machine());
    const std::vector<std::u16string> cable{u"USB\\VID_3D91&PID_0C47&REV_0100", u"USB\\VID_3D91&PID_0C47"};
    addDevice("USB\\VID_3D91&PID_0C47\\1", kUsbGuid, "USB", cable, true);    // the cable, present
    addDevice("USB\\VID_3D91&PID_0C47\\2", kUsbGuid, "USB", cable, false);   // the cable, unplugged
    addDevice("Root\\NET\\0000", kNetGuid, "Net", {u"NetBulk"}, true);       // the cable's adapter
    addDevice("USB\\VID_3D91&PID_0C47\\3", kNetGuid, "Net", cable, true);    // the cable in a wrong class
    addDevice("USB\\VID_3D91&PID_0C47\\4", "{00000000-0000-0000-0000-000000000001}", "", cable, true);  // unknown
    // Has the USB class but another hardware id, so it must survive all three walks.
    addDevice("USB\\VID_1111&PID_2222\\1", kUsbGuid, "USB", {u"USB\\VID_1111&PID_2222"}, true);  // another
    const auto before = devices();
    EXPECT_NE(c.run(), 0) << c.name;
    std::set<std::string> removed;
    const auto after = devices();
    // The difference between the two listings is compared as a whole, so a device removed by
    // mistake fails the row just as a missed one does.
    for (const auto& id : before)
      if (!after.count(id)) removed.insert(id);
    EXPECT_EQ(removed, c.removed) << c.name;
  }
}

TEST_F(DeviceExportsTest, WithoutADeviceListTheWalksGiveZero) {
  // The failure stays in force for both walks, and each must leave its error code in GetLastError.
  winsys::FailSetupApiCall("SetupDiGetClassDevsA", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HrDeleteUnknownUsbDevice(), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HrRemoveFileTransfer(), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Error 0 ends the injected failure, so that later calls are not hit by it.
  winsys::FailSetupApiCall("SetupDiGetClassDevsA", 0);
}

TEST_F(DeviceExportsTest, TheUpdateInstallsOnEveryPresentCable) {
  const std::vector<std::u16string> cable{u"USB\\VID_3D91&PID_0C47&REV_0100", u"USB\\VID_3D91&PID_0C47"};
  // The empty class name leaves out the Class value. The devices start without a Service value
  // too, so any service found below comes from the update.
  addDevice("USB\\VID_3D91&PID_0C47\\1", kUsbGuid, "", cable, true);
  addDevice("USB\\VID_3D91&PID_0C47\\2", kUsbGuid, "", cable, true);
  addDevice("USB\\VID_3D91&PID_0C47\\3", kUsbGuid, "", cable, false);
  write("C:\\Package\\nvkusb.inf", kCableInf);
  ASSERT_EQ(HrUpdateUsbPnp("C:\\Package\\nvkusb.inf"), 1);
  for (const char* instance : {"1", "2", "3"}) {
    const std::string key = std::string(kEnum) + "USB\\VID_3D91&PID_0C47\\" + instance;
    // Instance 3 is not present, so the update must pass it over; text() gives "(none)" for a
    // missing value.
    EXPECT_EQ(text(key, "Service"), std::string(instance) == "3" ? "(none)" : "nvkusb") << instance;
  }
  // The update also stores the package's INF in the INF folder under an oem name.
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\oem0.inf"));
  EXPECT_EQ(HrUpdateUsbPnp("C:\\Package\\missing.inf"), 0);
}

}  // namespace
