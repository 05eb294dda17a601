// One device tree with the kernel simulation: the cable a USB bus reports is the device SetupAPI lists,
// present while plugged; removing it while unplugged takes its keys, and the next plug writes it anew.
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "kernel/cable_chip.h"
#include "kernel/pnp.h"
#include "kernel_testing.h"
#include "nicsetup/nicsetup.h"
#include "recording_driver.h"

namespace {

using namespace nicsetup::testing;

// Image name shared by the suite's registration and each test's binding; the two must agree, or
// the device finds no driver.
constexpr const char* kProbeModule = "PROBE.SYS";
constexpr const char* kInstance = "USB\\VID_3D91&PID_0C47\\5&0&0&1";
// The USB setup class in binary form, as SetupDiGetClassDevsA takes it; registry paths and the
// binding use the text form, kUsbGuid.
constexpr GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

class KernelTreeTest : public kernel::testing::KernelTest {
 protected:
  // The image is registered once for the suite; what it recorded is reset before each test.
  static void SetUpTestSuite() { kernel::AddDriverImage(kernel::testing::RecordingDriverImage(kProbeModule)); }
  void SetUp() override {
    kernel::testing::ResetRecordingDriver(pc.machine());
    // Bound before any plug, so the driver is already known when the bus reports the cable.
    kernel::pnp::BindDriver({"USB\\VID_3D91&PID_0C47", "probe", kProbeModule, kUsbGuid, {}});
  }
  // Runs after a failed ASSERT too, and after a test that leaves the cable plugged or never plugs
  // it.
  void TearDown() override { chip.end(0).unplug(); }

  // The USB devices SetupAPI lists, each with its hardware ids joined by '|'.
  static std::vector<std::string> listed(DWORD flags) {
    std::vector<std::string> found;
    HDEVINFO set = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, flags);
    SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      // Zeroed, so a failed property read adds an empty entry rather than leftover bytes.
      char ids[256] = {};
      SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(ids),
                                        sizeof ids, nullptr);
      std::string joined;
      // The property is a run of NUL-ended strings closed by an empty one: "A\0B\0\0" is read at
      // offsets 0 and 2, stops at 4 and gives "A|B".
      for (const char* id = ids; *id; id += std::strlen(id) + 1) joined += (joined.empty() ? "" : "|") + std::string(id);
      found.push_back(joined);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  kernel::CableChip chip;
};

TEST_F(KernelTreeTest, ThePluggedCableIsTheListedDeviceAndARemovalWhileUnpluggedStartsItAfresh) {
  const std::vector<std::string> cable{"USB\\VID_3D91&PID_0C47&REV_0200|USB\\VID_3D91&PID_0C47"};
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  EXPECT_EQ(listed(DIGCF_PRESENT), cable);
  const std::string key = std::string(kEnum) + kInstance;
  auto& registry = winsys::MachineRegistry();
  const std::string driverKey = std::string(kClassKey) + kUsbGuid + "\\0000";
  EXPECT_TRUE(registry.keyExists(driverKey));

  chip.end(0).unplug();
  EXPECT_TRUE(listed(DIGCF_PRESENT).empty());
  // Without DIGCF_PRESENT the unplugged device is still listed, because its keys outlive the
  // unplugging.
  EXPECT_EQ(listed(0), cable);
  EXPECT_EQ(HrRemoveFileTransfer(), 1);
  EXPECT_FALSE(registry.keyExists(key));
  EXPECT_FALSE(registry.keyExists(driverKey));

  // The same class key number, 0000, must come back, which shows that the removal freed it.
  ASSERT_TRUE(chip.end(0).plug(pc.machine()));
  EXPECT_EQ(listed(DIGCF_PRESENT), cable);
  EXPECT_TRUE(registry.keyExists(driverKey));
}

TEST_F(KernelTreeTest, TheRootAdapterIsTheKeyTheBridgeDriverReads) {
  const auto inf = pc.temp().hostPath("C:\\WINDOWS\\inf\\netbulk.inf");
  // The INF has to be in place before the install, which finds the adapter by its id alone.
  std::filesystem::create_directories(inf.parent_path());
  std::ofstream(inf) << kAdapterInf;
  ASSERT_EQ(HrInstallNetAdapter("NetBulk"), 1);
  auto service = winsys::MachineRegistry().value(std::string(kEnum) + "Root\\NET\\0000", "Service");
  EXPECT_EQ(service, winsys::RegistryValue::String(u"netbulk"));
}

}  // namespace
