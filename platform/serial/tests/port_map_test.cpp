// Which names are COM ports, and where each port leads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "serial/port_map.h"
#include "testing/temp_machine.h"
#include "win32/sync.h"

namespace {

TEST(ComPortNumber, ReadsComNamesOnly) {
  // The sign and space cases rule out a lenient number parser such as strtol, which would take
  // "+1". Reading a number does not mean the port leads anywhere: COM9 gives 9 here, yet has no
  // device path by default.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"COM1", 1},           {"com8", 8},         {"Com3", 3},   {"\\\\.\\COM2", 2}, {"\\\\.\\com12", 12},
      {"COM9", 9},           {"COM", std::nullopt}, {"COM0", std::nullopt}, {"COM-1", std::nullopt},
      {"COM+1", std::nullopt}, {"COM1 ", std::nullopt}, {" COM1", std::nullopt}, {"COM1a", std::nullopt},
      {"COMPANY", std::nullopt}, {"COM1234", std::nullopt}, {"/dev/null", std::nullopt},
      {"C:\\COM1", std::nullopt}, {"\\\\.\\PIPEDEV-1", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(serial::ComPortNumber(name), number) << name;
}

class PortMapTest : public suite::MachineTest {
 protected:
  // Environment variables belong to the process, so one set in a test would otherwise still steer
  // the lookups of the next.
  void TearDown() override {
    for (int port = 1; port <= 8; ++port) unsetenv(("SUITE_COM" + std::to_string(port)).c_str());
  }
};

TEST_F(PortMapTest, DefaultsFollowTheHostSerialPorts) {
  // Ports count from 1 and the host's devices from 0, hence COM8 at ttyS7.
  EXPECT_EQ(serial::DevicePathOf(1), "/dev/ttyS0");
  EXPECT_EQ(serial::DevicePathOf(8), "/dev/ttyS7");
  EXPECT_EQ(serial::DevicePathOf(9), std::nullopt);
  EXPECT_EQ(serial::DevicePathOf(0), std::nullopt);
}

TEST_F(PortMapTest, MappingBeatsEnvironmentWhichBeatsSettings) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before loadSettings reads it.
  std::ofstream(pc.folder() / "machine.ini") << "[drives]\nC=" << pc.driveC().string()
                                             << "\n[serial]\nCOM2=/dev/settings-2\ncom3=/dev/settings-3\nCOM4=\n";
  win32::Machine configured(win32::Machine::loadSettings(pc.folder() / "machine.ini"));
  win32::MachineScope scope(configured);

  EXPECT_EQ(serial::DevicePathOf(2), "/dev/settings-2");
  EXPECT_EQ(serial::DevicePathOf(4), std::nullopt) << "an empty setting unmaps the port";
  // Set after port 2 has already been looked up, so the lookup must read the environment afresh
  // each time.
  setenv("SUITE_COM2", "/dev/from-env", 1);
  EXPECT_EQ(serial::DevicePathOf(2), "/dev/from-env");
  serial::MapPort(2, "/dev/mapped");
  EXPECT_EQ(serial::DevicePathOf(2), "/dev/mapped");
  // Port 3 has a setting in the file, which the empty mapping must hide instead of falling through
  // to it.
  serial::MapPort(3, "");
  EXPECT_EQ(serial::DevicePathOf(3), std::nullopt) << "an empty mapping unmaps the port";
  // Forgetting differs from mapping to an empty path: the next source down, here the variable
  // still set, counts again.
  serial::ForgetPortMapping(2);
  EXPECT_EQ(serial::DevicePathOf(2), "/dev/from-env");
  // COM5 has no setting here, so the empty variable must suppress the default device.
  setenv("SUITE_COM5", "", 1);
  EXPECT_EQ(serial::DevicePathOf(5), std::nullopt);
}

TEST_F(PortMapTest, SettingsRefuseAnUnknownPort) {
  std::ofstream(pc.folder() / "machine.ini") << "[serial]\nCOM9=/dev/ttyS8\n";
  EXPECT_THROW(win32::Machine::loadSettings(pc.folder() / "machine.ini"), std::runtime_error);
}

TEST_F(PortMapTest, CheckPortNameTellsWhyANameCannotOpen) {
  // COM3 has a device by default, so it is unmapped first to reach the "not mapped" refusal.
  serial::MapPort(3, "");
  const std::pair<const char*, const char*> refused[] = {
      {"/dev/null", "is not a serial port"},
      {"COM9", "COM9 is not mapped"},
      {"COM3", "COM3 is not mapped"},
      {"", "is not a serial port"},
  };
  for (const auto& [name, reason] : refused) {
    // Cleared for each name, so the error checked below comes from this call and not from the
    // previous one.
    SetLastError(0);
    EXPECT_FALSE(serial::CheckPortName(name)) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    EXPECT_NE(serial::LastFailureReason().find(reason), std::string::npos) << serial::LastFailureReason();
  }
  EXPECT_TRUE(serial::CheckPortName("com1"));
  // Success must also wipe the reason left by the refusals above.
  EXPECT_EQ(serial::LastFailureReason(), "");
}

}  // namespace
