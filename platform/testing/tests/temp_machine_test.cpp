/*
 * Checks the temporary machines on the real file system and the settings writer against the reader
 * that takes its files. The removal tests put a machine in an inner block, so its destructor has
 * run before the disk is looked at. The settings tests change a copy of a machine's settings and
 * write it into that machine's own folder, which disappears with it.
 */
#include "testing/temp_machine.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/machine_settings_file.h"
#include "win32/files.h"

namespace suite {
namespace {

namespace fs = std::filesystem;

TEST(TempMachineTest, FreshDriveWithWindowsFoldersFastClockAndRecordedShell) {
  TempMachine pc("PC-X", 0.01);
  EXPECT_EQ(pc.machine().driveRoot('C'), pc.driveC());
  for (const char* folder : {"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP"})
    EXPECT_TRUE(fs::is_directory(pc.hostPath(folder))) << folder;
  // The file need not exist: hostPath() only builds the path.
  EXPECT_EQ(pc.hostPath("C:\\WINDOWS\\TEMP\\a.txt"), pc.driveC() / "WINDOWS" / "TEMP" / "a.txt");
  EXPECT_DOUBLE_EQ(pc.machine().clock().scale(), 0.01);
  EXPECT_TRUE(pc.settings().recordShellCalls);
  EXPECT_TRUE(fs::is_directory(pc.settings().dataFolder));
}

TEST(TempMachineTest, FolderIsRemovedEvenWhereWriteAccessWasTaken) {
  // Copied out of the block, since pc is gone when the path is checked.
  fs::path folder;
  {
    TempMachine pc;
    folder = pc.folder();
    const fs::path locked = pc.driveC() / "locked";
    fs::create_directories(locked / "inner");
    // Without write access to "locked", "inner" cannot be deleted from it by an ordinary user;
    // removal has to restore the right first.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(TempMachineTest, RemovalNeverFollowsALinkOutOfTheTree) {
  // Lives until the end of the test, so a missing kept.txt can only be the work of the inner
  // machine's removal.
  TempMachine outside("OUT");
  const fs::path kept = outside.driveC() / "kept.txt";
  std::ofstream(kept) << "x";
  {
    TempMachine pc;
    // The link sits inside the tree to be deleted; following it would empty the other machine's
    // drive C.
    fs::create_directory_symlink(outside.driveC(), pc.driveC() / "link");
  }
  EXPECT_TRUE(fs::exists(kept));
}

TEST(TempMachineTest, MachinesAreSeparate) {
  auto machines = MakeMachines(2);
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[0]->machine().name(), "PC-A");
  EXPECT_EQ(machines[1]->machine().name(), "PC-B");
  EXPECT_NE(machines[0]->driveC(), machines[1]->driveC());
}

TEST(MachineSettingsFileTest, WrittenSettingsReadBackTheSame) {
  TempMachine pc;
  win32::MachineSettings written = pc.settings();
  written.name = "PC-Z";
  // 0.125 is a power of two, so it is exact in binary and in short decimal text.
  written.clockScale = 0.125;
  // Neither this folder nor "win" below is created; writing paths does not touch them.
  written.drives['D'] = pc.folder() / "D";
  // Setting a drive type, a mount and a port makes the writer put out sections that it leaves out
  // when they are empty.
  written.driveTypes['D'] = DRIVE_RAMDISK;
  written.mounts["C:\\WINDOWS"] = pc.folder() / "win";
  written.currentDirectory = "C:\\WINDOWS";
  written.comPorts[2] = "/dev/pts/9";
  const fs::path file = pc.folder() / "settings.ini";
  WriteMachineSettings(written, file);

  const win32::MachineSettings read = win32::Machine::loadSettings(file);
  EXPECT_EQ(read.name, written.name);
  // Paths can compare equal because they are absolute from the start; a relative one would come
  // back changed.
  EXPECT_EQ(read.drives, written.drives);
  EXPECT_EQ(read.driveTypes, written.driveTypes);
  EXPECT_EQ(read.mounts, written.mounts);
  EXPECT_EQ(read.windowsDirectory, written.windowsDirectory);
  EXPECT_EQ(read.systemDirectory, written.systemDirectory);
  EXPECT_EQ(read.tempDirectory, written.tempDirectory);
  EXPECT_EQ(read.currentDirectory, written.currentDirectory);
  EXPECT_EQ(read.dataFolder, written.dataFolder);
  EXPECT_DOUBLE_EQ(read.clockScale, written.clockScale);
  EXPECT_EQ(read.recordShellCalls, written.recordShellCalls);
  EXPECT_EQ(read.comPorts, written.comPorts);
}

TEST(MachineSettingsFileTest, ValueThatWouldNotReadBackIsRefused) {
  TempMachine pc;
  win32::MachineSettings settings = pc.settings();
  // Written as it is, the name would end at "two" and "lines" would stand as a line of its own.
  settings.name = "two\nlines";
  EXPECT_THROW(WriteMachineSettings(settings, pc.folder() / "bad.ini"), std::invalid_argument);
}

}  // namespace
}  // namespace suite
