// SHGetFileInfoA: names, type names and icon indices of files, folders and drives; image lists;
// never an icon handle.
#include <gtest/gtest.h>

#include <filesystem>

#include "file_test_support.h"
#include "testing/temp_machine.h"
#include "win32/shell_info.h"

namespace {

// Checks which fields SHGetFileInfoA fills for paths on a temporary C: drive and what it returns.
// With the icon index asked for, the result is an image list; with only a type name it is 1, and
// on failure 0. The fixture's three files and one folder give the lookups something to find.
constexpr UINT kPaneFlags = 0x4701;  // icon index, type name, display name, icon, small icon

class ShellInfo : public suite::MachineTest {
 protected:
  void SetUp() override {
    WriteHostFile(pc.driveC() / "Notes.txt", "n");
    WriteHostFile(pc.driveC() / "tool.EXE", "x");
    WriteHostFile(pc.driveC() / "README", "r");
    std::filesystem::create_directories(pc.driveC() / "Docs");
  }
};

TEST_F(ShellInfo, DescribesFilesFoldersAndDrives) {
  struct Case {
    const char* path;
    const char* display;
    const char* type;
    int icon;
  };
  // The second path differs from the stored name in case. The display name comes back as stored,
  // "Notes.txt", while the type name is built from the extension in capitals. The last path shows
  // that a trailing backslash does not empty the folder's name.
  const Case cases[] = {
      {"C:\\", "Local Disk (C:)", "Local Disk", win32::iconFixedDrive},
      {"c:\\notes.TXT", "Notes.txt", "TXT File", win32::iconDocument},
      {"C:\\tool.EXE", "tool.EXE", "Application", win32::iconApplication},
      {"C:\\README", "README", "File", win32::iconDocument},
      {"C:\\Docs\\", "Docs", "File Folder", win32::iconFolder},
  };
  for (const auto& c : cases) {
    SHFILEINFOA info{};
    // Starts as a non-null value, so the null check below proves that the call cleared the field
    // although the flags ask for an icon.
    info.hIcon = reinterpret_cast<HICON>(1);
    EXPECT_EQ(SHGetFileInfoA(c.path, 0, &info, sizeof info, kPaneFlags), win32::kSystemSmallImageList) << c.path;
    EXPECT_STREQ(info.szDisplayName, c.display) << c.path;
    EXPECT_STREQ(info.szTypeName, c.type) << c.path;
    EXPECT_EQ(info.iIcon, c.icon) << c.path;
    EXPECT_EQ(info.hIcon, nullptr) << c.path;
  }
}

TEST_F(ShellInfo, FillsOnlyWhatTheFlagsAskFor) {
  SHFILEINFOA info{};
  EXPECT_EQ(SHGetFileInfoA("C:\\Notes.txt", 0, &info, sizeof info, SHGFI_TYPENAME | 0x80000), 1u);
  EXPECT_STREQ(info.szTypeName, "TXT File");
  // The record started zeroed, so an empty name and a zero index mean these fields were not
  // filled.
  EXPECT_STREQ(info.szDisplayName, "");
  EXPECT_EQ(info.iIcon, 0);
}

TEST_F(ShellInfo, NothingThatDoesNotExistAndNoShortRecord) {
  SHFILEINFOA info{};
  EXPECT_EQ(SHGetFileInfoA("C:\\missing.txt", 0, &info, sizeof info, kPaneFlags), 0u);
  EXPECT_EQ(SHGetFileInfoA("Q:\\", 0, &info, sizeof info, kPaneFlags), 0u);
  EXPECT_EQ(SHGetFileInfoA("C:\\..\\..\\etc", 0, &info, sizeof info, kPaneFlags), 0u);
  // One byte short of the full record is already too small, although the path is good.
  EXPECT_EQ(SHGetFileInfoA("C:\\Notes.txt", 0, &info, sizeof info - 1, kPaneFlags), 0u);
  EXPECT_EQ(SHGetFileInfoA("C:\\Notes.txt", 0, nullptr, sizeof info, kPaneFlags), 0u);
}

TEST_F(ShellInfo, TheEmptyPathGivesTheSystemImageLists) {
  SHFILEINFOA info{};
  // An empty path is no error when the icon index is asked for. SHGFI_SMALLICON then chooses
  // between the two lists.
  EXPECT_EQ(SHGetFileInfoA("", 0, &info, sizeof info, SHGFI_SYSICONINDEX), win32::kSystemLargeImageList);
  EXPECT_EQ(SHGetFileInfoA("", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON), win32::kSystemSmallImageList);
  EXPECT_EQ(SHGetFileInfoA("", 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
  // Names exist for the indices from 0 to the count less one; the first index past the end gives
  // null.
  for (int index = 0; index < win32::kSystemIconCount; ++index) EXPECT_NE(win32::SystemIconName(index), nullptr);
  EXPECT_EQ(win32::SystemIconName(win32::kSystemIconCount), nullptr);
}

}  // namespace
