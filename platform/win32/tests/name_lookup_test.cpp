// Case-insensitive lookup of names that are not on the host as written: once a folder was looked
// in, its names are kept, and every change since (through the layer or by anyone else) must show
// in the very next lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "file_test_support.h"
#include "testing/temp_machine.h"

namespace fs = std::filesystem;

namespace {

class NameLookupTest : public suite::MachineTest {
 protected:
  NameLookupTest() {
    WriteHostFile(folder() / "Known.txt", "known");
    // A lookup that misses reads the folder's names, so what follows checks kept names.
    EXPECT_EQ(win32::ResolvePath("C:\\f\\missing.txt"), folder() / "missing.txt");
  }
  fs::path folder() const { return pc.driveC() / "f"; }

  // The host entry a Windows name in C:\f stands for.
  fs::path Resolved(const std::string& name) const { return *win32::ResolvePath("C:\\f\\" + name); }
};

TEST_F(NameLookupTest, ChangesMadeOutsideTheLayerAreSeenAtOnce) {
  EXPECT_EQ(Resolved("KNOWN.TXT"), folder() / "Known.txt");

  WriteHostFile(folder() / "Outside.TXT", "outside");
  EXPECT_EQ(Resolved("outside.txt"), folder() / "Outside.TXT");
  HANDLE file = CreateFileA("C:\\f\\OUTSIDE.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(file, INVALID_HANDLE_VALUE);  // the file is there: no second one differing in case
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  // Two names that differ in case only: the first in listing order, until it goes.
  WriteHostFile(folder() / "outside.TXT", "second");
  EXPECT_EQ(Resolved("Outside.txt"), folder() / "Outside.TXT");
  ASSERT_EQ(::unlink((folder() / "Outside.TXT").c_str()), 0);
  EXPECT_EQ(Resolved("OUTSIDE.txt"), folder() / "outside.TXT");

  ASSERT_EQ(std::rename((folder() / "outside.TXT").c_str(), (folder() / "Moved.txt").c_str()), 0);
  EXPECT_EQ(Resolved("outside.txt"), folder() / "outside.txt");  // not there: spelled as asked
  EXPECT_EQ(Resolved("MOVED.TXT"), folder() / "Moved.txt");
}

TEST_F(NameLookupTest, RenamesAndDeletesThroughTheLayerAreSeen) {
  ASSERT_TRUE(MoveFileA("C:\\f\\known.txt", "C:\\f\\Renamed.TXT"));
  EXPECT_EQ(Resolved("KNOWN.txt"), folder() / "KNOWN.txt");
  EXPECT_EQ(Resolved("renamed.txt"), folder() / "Renamed.TXT");
  EXPECT_EQ(ReadHostFile(Resolved("RENAMED.txt")), "known");

  HANDLE file = OpenForWriting("C:\\f\\Made.txt", CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(Resolved("MADE.TXT"), folder() / "Made.txt");

  ASSERT_TRUE(DeleteFileA("C:\\f\\RENAMED.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\f\\renamed.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(CreateDirectoryA("C:\\f\\Sub", nullptr));
  EXPECT_TRUE(GetFileAttributesA("C:\\f\\SUB") & FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(RemoveDirectoryA("C:\\f\\sub"));
  EXPECT_EQ(Resolved("SUB"), folder() / "SUB");
}

TEST_F(NameLookupTest, AFolderPutInPlaceOfAnotherIsReadAfresh) {
  EXPECT_EQ(Resolved("known.TXT"), folder() / "Known.txt");
  fs::rename(folder(), pc.driveC() / "old");
  WriteHostFile(folder() / "Fresh.txt", "fresh");
  EXPECT_EQ(Resolved("known.txt"), folder() / "known.txt");  // the old folder's name is gone
  EXPECT_EQ(Resolved("FRESH.TXT"), folder() / "Fresh.txt");
  // The folder that moved keeps its own names under its new name.
  EXPECT_EQ(win32::ResolvePath("C:\\OLD\\KNOWN.TXT"), pc.driveC() / "old" / "Known.txt");
}

// A rename's target is looked for in its own folder: two folders whose names differ only in case
// are two folders, and an attribute record goes with the file within a folder and across.
TEST_F(NameLookupTest, ARenameTargetIsFoundInItsOwnFolderAndTheFileKeepsItsAttributes) {
  WriteHostFile(folder() / "Sub" / "a.txt", "a");
  fs::create_directories(folder() / "sub");
  ASSERT_TRUE(SetFileAttributesA("C:\\f\\Sub\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(MoveFileA("C:\\f\\Sub\\a.txt", "C:\\f\\Sub\\B.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\f\\Sub\\b.TXT"), DWORD(FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(MoveFileA("C:\\f\\Sub\\B.txt", "C:\\f\\sub\\c.txt"));
  EXPECT_EQ(ReadHostFile(folder() / "sub" / "c.txt"), "a");
  EXPECT_FALSE(fs::exists(folder() / "Sub" / "c.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\f\\sub\\C.txt"), DWORD(FILE_ATTRIBUTE_HIDDEN));
}

}  // namespace
