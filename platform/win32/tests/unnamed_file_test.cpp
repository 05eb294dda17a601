// Unnamed files: unseen in their folder until named, never replacing, gone when closed unnamed.
#include "win32/unnamed_file.h"

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "testing/temp_machine.h"

namespace fs = std::filesystem;

namespace {

class UnnamedFileTest : public suite::MachineTest {
 protected:
  void SetUp() override {
    fs::create_directories(pc.driveC() / "in");
    HANDLE probe = win32::CreateUnnamedFile("C:\\in");
    // Only this error skips the test. After another failure the test still runs, and its own check
    // of the handle reports it.
    if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_NOT_SUPPORTED)
      GTEST_SKIP() << "the file system of " << pc.driveC() << " has no unnamed files";
    CloseHandle(probe);
  }
};

TEST_F(UnnamedFileTest, IsUnseenUntilNamedAndNeverReplacesAName) {
  WriteHostFile(pc.driveC() / "in" / "Taken.txt", "kept");
  HANDLE file = win32::CreateUnnamedFile("C:\\in");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, "whole", 5, &put, nullptr));
  // The one entry counted is Taken.txt; the new file already holds five bytes and still does not
  // show.
  EXPECT_EQ(std::distance(fs::directory_iterator(pc.driveC() / "in"), fs::directory_iterator()), 1);

  // Differs from Taken.txt only in case, which is enough to clash. A refused name leaves the
  // handle usable: the same file is tried again below and takes its name on the third attempt.
  EXPECT_FALSE(win32::NameUnnamedFile(file, "C:\\in\\TAKEN.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(win32::NameUnnamedFile(file, "C:\\missing\\new.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(win32::NameUnnamedFile(file, "C:\\in\\New.txt"));
  CloseHandle(file);
  // A file with a name is renamed, never named once more.
  HANDLE named = CreateFileA("C:\\in\\New.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(win32::NameUnnamedFile(named, "C:\\in\\Second.txt"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(named);
  EXPECT_EQ(ReadHostFile(pc.driveC() / "in" / "New.txt"), "whole");
  EXPECT_EQ(ReadHostFile(pc.driveC() / "in" / "Taken.txt"), "kept");
  // Asks in another case than the file was named in, and expects the archive attribute alone.
  EXPECT_EQ(GetFileAttributesA("C:\\in\\new.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(UnnamedFileTest, LeavesNothingWhenClosedUnnamedAndNeedsAFolder) {
  // The trailing backslash is accepted here, while the other tests leave it out.
  HANDLE file = win32::CreateUnnamedFile("C:\\in\\");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, "lost", 4, &put, nullptr));
  CloseHandle(file);
  EXPECT_TRUE(fs::is_empty(pc.driveC() / "in"));

  WriteHostFile(pc.driveC() / "plain.txt", "a file");
  // A plain file in the folder's place gives the same error as a folder that does not exist.
  for (const char* folder : {"C:\\missing", "C:\\plain.txt"}) {
    EXPECT_EQ(win32::CreateUnnamedFile(folder), INVALID_HANDLE_VALUE) << folder;
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << folder;
  }
}

TEST_F(UnnamedFileTest, ItsFolderIsFoundWhateverItsCaseButNeverThroughALink) {
  // The link leads to the very folder the files are made in, so the refusal below is due to the
  // link and not to a missing target.
  fs::create_directory_symlink(pc.driveC() / "in", pc.driveC() / "link");
  const struct {
    const char* path;
    DWORD error;  // 0: named
  } cases[] = {{"C:\\in\\Fresh.txt", 0}, {"C:\\IN\\Upper.txt", 0}, {"C:\\link\\Through.txt", ERROR_PATH_NOT_FOUND}};
  for (const auto& c : cases) {
    // A fresh file for each case, because one that has been named cannot be named again.
    HANDLE file = win32::CreateUnnamedFile("C:\\in");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(win32::NameUnnamedFile(file, c.path), c.error == 0) << c.path;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    CloseHandle(file);
  }
  EXPECT_EQ(GetFileAttributesA("C:\\in\\fresh.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(fs::exists(pc.driveC() / "in" / "Upper.txt"));
  // A name made through the link would have appeared in this folder, so this is where to look for
  // it.
  EXPECT_FALSE(fs::exists(pc.driveC() / "in" / "Through.txt"));
}

}  // namespace
