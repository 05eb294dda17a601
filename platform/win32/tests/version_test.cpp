// GetVersionExA: the family a machine's settings name, the record size it insists on.
#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_machine.h"
#include "win32/windows.h"

namespace {

struct FamilyCase {
  const char* settingsLine;  // under [machine]; empty: the default
  DWORD platformId;
  DWORD majorVersion;
};

TEST(GetVersionExA, ReportsTheFamilyTheSettingsFileNames) {
  // An absent setting gives the same answer as 2. Among these rows only platform 1 changes the
  // major version to 4, and the number 3, which has no named constant here, is passed through as
  // it is.
  const FamilyCase cases[] = {
      {"", VER_PLATFORM_WIN32_NT, 5},
      {"platform_id=2", VER_PLATFORM_WIN32_NT, 5},
      {"platform_id=1", VER_PLATFORM_WIN32_WINDOWS, 4},
      {"platform_id=0", VER_PLATFORM_WIN32s, 5},
      {"platform_id=3", 3, 5},
  };
  suite::TempMachine pc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settingsLine);
    const auto file = pc.folder() / "version.ini";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // settings are loaded. Each round overwrites the file of the last.
    std::ofstream(file) << "[machine]\n" << c.settingsLine << "\n[data]\nfolder=data\n";
    win32::Machine machine(win32::Machine::loadSettings(file));
    win32::MachineScope scope(machine);
    OSVERSIONINFOA info{};
    // The caller must fill in the size before the call; the next test shows a wrong one refused.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, c.platformId);
    EXPECT_EQ(info.dwMajorVersion, c.majorVersion);
  }
}

TEST(GetVersionExA, RefusesAWrongRecordSizeAndABadSetting) {
  suite::TempMachine pc;
  win32::MachineScope scope(pc.machine());
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  const auto file = pc.folder() / "bad.ini";
  std::ofstream(file) << "[machine]\nplatform_id=nt\n";
  // A value that is not a number already fails while loading, before a machine exists.
  EXPECT_THROW(win32::Machine::loadSettings(file), std::runtime_error);
}

}  // namespace
