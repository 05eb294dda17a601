// GetModuleFileNameA: the program's file in the machine's program folder, never overrunning.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/temp_machine.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

// Checks the path reported for the running program's file, both in full and when it has to be cut.
// A temporary machine supplies the settings, and a scope makes a machine current before the call,
// so the result depends on that machine's program folder. The expected text is built from folder,
// program name and extension.
std::string ExpectedPath(const std::string& folder) { return folder + "\\" + win32::ProgramName() + ".exe"; }

TEST(ModuleFile, DefaultFolderIsNamedAfterTheProgram) {
  suite::TempMachine temp;
  win32::MachineScope scope(temp.machine());
  char buffer[MAX_PATH] = {};
  const std::string expected = ExpectedPath("C:\\Program Files\\" + win32::ProgramName());
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
}

TEST(ModuleFile, LongFolderComesBackWholeOrCutWithinTheBuffer) {
  suite::TempMachine temp;
  win32::MachineSettings settings = temp.machine().settings();
  settings.programDirectory = "C:\\" + std::string(300, 'p');
  win32::Machine machine(settings);
  win32::MachineScope scope(machine);
  const std::string expected = ExpectedPath(settings.programDirectory);

  // The filler leaves no NUL after the path, so reading it back as a C string proves the call
  // wrote the terminator.
  std::string room(1024, '#');
  EXPECT_EQ(GetModuleFileNameA(nullptr, room.data(), static_cast<DWORD>(room.size())), expected.size());
  EXPECT_EQ(std::string(room.c_str()), expected);

  char small[16 + 1];
  small[16] = '!';
  SetLastError(0);
  // A cut result returns the buffer size, 16, although 15 characters and the NUL are stored.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, 16), 16u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), expected.substr(0, 15));
  EXPECT_EQ(small[16], '!') << "nothing written past the buffer";
  EXPECT_EQ(GetModuleFileNameA(nullptr, nullptr, 0), 0u);
}

TEST(ModuleFile, SettingsFileNamesTheProgramFolder) {
  suite::TempMachine temp;
  const auto path = temp.folder() / "program.ini";
  std::ofstream(path) << "[folders]\nprogram=d:/Apps/Orvex/\n";
  // Loading folds the value: upper-case drive letter, backslashes, no trailing separator.
  EXPECT_EQ(win32::Machine::loadSettings(path).programDirectory, "D:\\Apps\\Orvex");
}

}  // namespace
