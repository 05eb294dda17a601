// A machine whose registry file is damaged: every export answers with failure or nothing found, and
// the file stays as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "device_fixture.h"
#include "nicsetup/nicsetup.h"
#include "testing/ui_test.h"

namespace {

using namespace nicsetup::testing;

class DamagedSystemTest : public SetupFixture<suite::UiTest> {};

TEST_F(DamagedSystemTest, ExportsFailCleanlyAndTheFileIsKept) {
  write("C:\\WINDOWS\\inf\\adapters.inf", kAdaptersInf);
  write("C:\\WINDOWS\\inf\\protocols.inf", kProtocolsInf);
  write("C:\\Package\\nvkusb.inf", kCableInf);
  write("C:\\WINDOWS\\SYSTEM\\setupres.dll", "dialog resources");
  const std::string damage = "not a registry\n\x01\x02";
  {
    std::filesystem::create_directories(winsys::MachineRegistryFile().parent_path());
    std::ofstream(winsys::MachineRegistryFile(), std::ios::binary) << damage;
  }
  EXPECT_EQ(HrInstallNetAdapter("pci\\nic_a"), 0);
  EXPECT_EQ(HrInstallNetComponent("ms_tcpip", 1), 0);
  EXPECT_EQ(HrUninstallNetComponent("ms_tcpip"), 0);
  EXPECT_EQ(HrIsComponentInstalled("ms_tcpip"), 0);
  EXPECT_EQ(HrBindProtocolByIndex("ms_tcpip", -1), 0);
  EXPECT_EQ(HrUnbindAllComponents("ms_tcpip"), 0);
  EXPECT_EQ(HrGetAdapterCount(), 0);
  EXPECT_EQ(HrDeleteUnknownUsbDevice(), 0);
  EXPECT_EQ(HrRemoveFileTransfer(), 0);
  EXPECT_EQ(HrUpdateUsbPnp("C:\\Package\\nvkusb.inf"), 0);
  HrRemoveNetAdapter("netbulk");
  EXPECT_EQ(UninstInitialize(nullptr, nullptr, nullptr), 0);
  // The flag cannot be read, so it counts as set: the restart dialog comes (and is cancelled here).
  dialogs.answerModal([](QWidget&) { return IDCANCEL; });
  EXPECT_EQ(UninstUnInitialize(nullptr, nullptr, nullptr), 0);
  std::ifstream in(winsys::MachineRegistryFile(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), damage);
}

}  // namespace
