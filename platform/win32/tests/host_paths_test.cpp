// Host-path helpers: existence, delete, attributes, rename, Windows path of a host path, open.
#include "win32/host_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_machine.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

class HostPathsTest : public suite::MachineTest {
 protected:
  // Writes a one-byte file in the root of drive C and returns its host path, so "a.bmp" is also
  // C:\a.bmp to the Windows calls.
  fs::path Make(const std::string& name) {
    const fs::path path = pc.driveC() / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller uses it.
    std::ofstream(path) << "x";
    return path;
  }
};

// A link to a file counts as a file. A folder does not, even when named like a bitmap; only
// HostPathExists accepts it.
TEST_F(HostPathsTest, ExistenceIsForFilesOnly) {
  const fs::path file = Make("a.bmp");
  fs::create_directory(pc.driveC() / "ARL.bmp");
  fs::create_symlink(file, pc.driveC() / "link.bmp");
  EXPECT_TRUE(win32::HostFileExists(file));
  EXPECT_TRUE(win32::HostFileExists(pc.driveC() / "link.bmp"));
  EXPECT_FALSE(win32::HostFileExists(pc.driveC() / "ARL.bmp"));
  EXPECT_FALSE(win32::HostFileExists(pc.driveC() / "missing.bmp"));
  EXPECT_TRUE(win32::HostPathExists(pc.driveC() / "ARL.bmp"));
  EXPECT_FALSE(win32::HostPathExists(pc.driveC() / "missing.bmp"));
}

TEST_F(HostPathsTest, DeleteRemovesFilesAndRefusesFolders) {
  const fs::path file = Make("NORM.UVO");
  fs::create_directory(pc.driveC() / "ARL.bmp");
  EXPECT_TRUE(win32::HostDeleteFile(file));
  EXPECT_FALSE(fs::exists(file));
  // The same path again: a second delete reports the file as missing rather than succeeding
  // quietly.
  EXPECT_FALSE(win32::HostDeleteFile(file));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(win32::HostDeleteFile(pc.driveC() / "ARL.bmp"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(pc.driveC() / "ARL.bmp"));
}

TEST_F(HostPathsTest, HiddenAttributeIsSeenByTheWindowsCallsAndGoesWithTheFile) {
  const fs::path file = Make("ARL.bmp");
  ASSERT_TRUE(win32::HostSetFileAttributes(file, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(win32::HostGetFileAttributes(file), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesA("C:\\ARL.bmp"), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(win32::HostDeleteFile(file));
  // A new file under the old name must not take over the hidden attribute recorded for the deleted
  // one. The check masks that one bit, since a new file may carry others.
  Make("ARL.bmp");
  EXPECT_EQ(win32::HostGetFileAttributes(file) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // INVALID_FILE_ATTRIBUTES has all bits set, so callers must compare with it before testing
  // single bits; otherwise a missing file looks hidden.
  EXPECT_EQ(win32::HostGetFileAttributes(pc.driveC() / "missing"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(HostPathsTest, MoveNeverReplaces) {
  const fs::path from = Make("uvoset.ini");
  const fs::path taken = Make("taken.ini");
  // The refused move must leave the source in place, because the second move starts from the same
  // file.
  EXPECT_FALSE(win32::HostMoveFile(from, taken));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(win32::HostMoveFile(from, pc.driveC() / "uvoset.ini.damaged"));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_TRUE(fs::exists(pc.driveC() / "uvoset.ini.damaged"));
}

// ".." is folded before the drive is matched, so work/../a.uvo becomes C:\a.uvo. A host path that
// no drive covers gives nullopt.
TEST_F(HostPathsTest, WindowsPathOfAHostPath) {
  const struct {
    fs::path host;
    std::optional<std::string> windows;
  } cases[] = {
      {pc.driveC(), "C:\\"},
      {pc.driveC() / "work" / "uvo.hlp", "C:\\work\\uvo.hlp"},
      {pc.driveC() / "work" / ".." / "a.uvo", "C:\\a.uvo"},
      {pc.folder() / "elsewhere", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::WindowsPathOf(c.host), c.windows) << c.host;
}

TEST_F(HostPathsTest, OpenHandsTheFileToTheOpener) {
  // The recorded list is checked for exactly one call, so calls recorded earlier have to go first.
  win32::clearRecordedShellCalls();
  fs::create_directory(pc.driveC() / "work");
  const fs::path help = pc.driveC() / "work" / "uvo.hlp";
  std::ofstream(help) << "help";
  // As with ShellExecute, a result above 32 means success and smaller values are error codes.
  EXPECT_GT(reinterpret_cast<std::intptr_t>(win32::HostShellOpen(help)), 32);
  // A file outside the drives has no Windows path to hand over, so it fails with 3 and adds
  // nothing to the recorded calls.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(win32::HostShellOpen(pc.folder() / "outside.hlp")), 3);
  const auto calls = win32::recordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "open");
  EXPECT_EQ(calls[0].file, "C:\\work\\uvo.hlp");
}

}  // namespace
