// The form library's file routines: the attribute-mask rule of searches, existence tests, drive
// numbers of the disk sizes, DOS dates and attributes.
#include "formkit/file_routines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/temp_machine.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace fs = std::filesystem;

namespace {

class FileRoutines : public suite::MachineTest {
 protected:
  // Gives the temporary C: drive one plain, one hidden and one system file and a folder, so each
  // mask has something to drop.
  void SetUp() override {
    std::ofstream(pc.driveC() / "plain.txt") << "12345";
    std::ofstream(pc.driveC() / "hidden.txt") << "h";
    std::ofstream(pc.driveC() / "system.txt") << "s";
    fs::create_directories(pc.driveC() / "Folder");
    SetFileAttributesA("C:\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA("C:\\system.txt", FILE_ATTRIBUTE_SYSTEM);
  }
  static std::vector<std::string> Names(const std::string& pattern, int attr) {
    std::vector<std::string> names;
    formkit::TSearchRec f;
    // A result of 0 means the record holds an entry; any other value ends the search.
    for (int result = formkit::FindFirst(pattern, attr, f); result == 0; result = formkit::FindNext(f))
      names.push_back(f.Name);
    formkit::FindClose(f);
    return names;
  }
};

TEST_F(FileRoutines, TheMaskDropsHiddenSystemAndFolderEntriesItLacks) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Names("C:\\*.txt", 0), (V{"plain.txt"}));
  // The mask adds to the plain files and does not select: plain.txt stays, and system.txt is still
  // dropped.
  EXPECT_EQ(Names("C:\\*.txt", formkit::faHidden), (V{"hidden.txt", "plain.txt"}));
  EXPECT_EQ(Names("C:\\*.*", formkit::faDirectory | formkit::faSysFile), (V{"Folder", "plain.txt", "system.txt", "WINDOWS"}));
  EXPECT_EQ(Names("C:\\*.*", formkit::faReadOnly | formkit::faArchive), (V{"plain.txt"})) << "read-only and archive never exclude";
  // An empty subfolder still lists its two dot entries, which the root listings above do not have.
  EXPECT_EQ(Names("C:\\Folder\\*.*", 55), (V{".", ".."}));
}

TEST_F(FileRoutines, FindFirstGivesWin32ErrorsAndTheEntrysRecord) {
  formkit::TSearchRec f;
  EXPECT_EQ(formkit::FindFirst("C:\\missing.txt", formkit::faAnyFile, f), static_cast<int>(ERROR_FILE_NOT_FOUND));
  // The file exists but the mask drops it, so the search runs out of entries instead of reporting
  // a missing file.
  EXPECT_EQ(formkit::FindFirst("C:\\hidden.txt", 0, f), static_cast<int>(ERROR_NO_MORE_FILES));
  ASSERT_EQ(formkit::FindFirst("C:\\PLAIN.TXT", formkit::faAnyFile, f), 0);
  // The name comes from the disk, not from the pattern's upper case.
  EXPECT_EQ(f.Name, "plain.txt");
  EXPECT_EQ(f.Size, 5);
  EXPECT_EQ(f.Attr, formkit::faArchive);
  EXPECT_EQ(f.Time, formkit::FileAge("C:\\plain.txt"));
  formkit::FindClose(f);
}

TEST_F(FileRoutines, ExistenceTestsTellFilesFromFolders) {
  EXPECT_TRUE(formkit::FileExists("C:\\plain.txt"));
  EXPECT_FALSE(formkit::FileExists("C:\\Folder"));
  EXPECT_TRUE(formkit::DirectoryExists("C:\\Folder"));
  EXPECT_FALSE(formkit::DirectoryExists("C:\\plain.txt"));
  EXPECT_TRUE(formkit::CreateDir("C:\\Folder\\New"));
  EXPECT_FALSE(formkit::CreateDir("C:\\Gone\\New")) << "one level only";
  EXPECT_EQ(formkit::FileAge("C:\\Folder"), -1);
}

TEST_F(FileRoutines, AFileOlderThanTheDosCalendarStillExists) {
  const auto path = pc.driveC() / "plain.txt";
  // Sixty years back falls before 1980, where DOS dates begin. FileAge then gives the same -1 as
  // for a folder, so it cannot serve as an existence test.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 60));
  EXPECT_EQ(formkit::FileAge("C:\\plain.txt"), -1) << "no DOS date-time for it";
  EXPECT_TRUE(formkit::FileExists("C:\\plain.txt"));
}

TEST_F(FileRoutines, DiskSizesByDriveNumber) {
  EXPECT_GT(formkit::DiskSize(0), 0);
  EXPECT_EQ(formkit::DiskSize(3), formkit::DiskSize(0)) << "the current folder is on C:";
  EXPECT_GE(formkit::DiskSize(3), formkit::DiskFree(3));
  // Drive 0 is the current one and letters count from 1 for A:, so 3 is C:. Numbers 1 and 17 have
  // no drive here, and 27 and -1 are outside the alphabet.
  for (const int absent : {1, 17, 27, -1}) {
    EXPECT_EQ(formkit::DiskSize(absent), -1) << absent;
    EXPECT_EQ(formkit::DiskFree(absent), -1) << absent;
  }
}

TEST_F(FileRoutines, DatesAndAttributesRoundTrip) {
  // Packs 2021-07-14 13:45:30 with the date in the high word and the time in the low one. Seconds
  // are stored halved, 30 as 15, so only an even second survives the round trip.
  const int age = (((2021 - 1980) << 9 | 7 << 5 | 14) << 16) | (13 << 11 | 45 << 5 | 30 / 2);
  HANDLE file = CreateFileA("C:\\plain.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(formkit::FileSetDate(file, age), 0);
  // The date half, 0x7FFF, has 15 in its month bits. The age read back below shows that the
  // refused call left the first date in place.
  EXPECT_NE(formkit::FileSetDate(file, 0x7FFF7FFF), 0) << "no DOS date-time";
  CloseHandle(file);
  EXPECT_EQ(formkit::FileAge("C:\\plain.txt"), age);
  EXPECT_EQ(formkit::FileSetAttr("C:\\plain.txt", formkit::faReadOnly | formkit::faHidden), 0);
  // Setting replaces the whole set of attributes: the archive flag of a newly written file is
  // gone.
  EXPECT_EQ(formkit::FileGetAttr("C:\\plain.txt"), formkit::faReadOnly | formkit::faHidden);
  EXPECT_EQ(formkit::FileGetAttr("C:\\missing.txt"), -1);
  EXPECT_NE(formkit::FileSetAttr("C:\\missing.txt", 0), 0);
}

// The folders a, b and c do not exist, so the result cannot depend on the disk. Going up from the
// root stays at the root, and only a relative name uses the current folder.
TEST_F(FileRoutines, ExpandFileNameFoldsTheTextAlone) {
  SetCurrentDirectoryA("C:\\Folder");
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"name.txt", "C:\\Folder\\name.txt"},
      {"C:/a//b", "C:\\a\\b"},
  };
  for (const auto& [name, full] : cases) EXPECT_EQ(formkit::ExpandFileName(name), full) << name;
  EXPECT_EQ(formkit::ExpandFileName("C:\\bad|name"), "");
}

TEST_F(FileRoutines, ForceDirectoriesMakesEveryLevelButNeverThroughAFileOrLink) {
  EXPECT_TRUE(formkit::ForceDirectories("C:\\New\\Deeper\\Deepest\\"));
  EXPECT_TRUE(fs::is_directory(pc.driveC() / "New/Deeper/Deepest"));
  EXPECT_TRUE(formkit::ForceDirectories("C:\\New\\Deeper"));  // already there
  EXPECT_FALSE(formkit::ForceDirectories("C:\\plain.txt\\below"));
  // A folder beside the one that stands for C:, so a link to it leads off the drive.
  const fs::path outside = pc.driveC().parent_path() / (pc.driveC().filename().string() + "-outside");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, pc.driveC() / "link");
  EXPECT_FALSE(formkit::ForceDirectories("C:\\link\\made"));
  // The refusal must also leave nothing behind on the far side of the link.
  EXPECT_FALSE(fs::exists(outside / "made"));
  // The folder lies outside the drive's own, so the test removes it itself.
  fs::remove_all(outside);
}

}  // namespace
