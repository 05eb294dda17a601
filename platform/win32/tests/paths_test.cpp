// Windows paths on a machine: drive mapping, folding, limits, lookup and what is out of reach.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "file_test_support.h"
#include "testing/temp_machine.h"

namespace fs = std::filesystem;

namespace {

using PathsTest = suite::MachineTest;

// Folding works on the text: none of the `dir`, `a` or `sub` folders is created here, yet their
// paths normalize.
TEST_F(PathsTest, NormalizesSeparatorsDotsAndRelativePaths) {
  // Relative rows start from this folder. `C:rel` therefore lands in `C:\WINDOWS`, while `D:rel`
  // starts at the root of D, since the current folder is on another drive.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS"));
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"C:\\dir\\name", "C:\\dir\\name"},
      {"c:/dir/name", "C:\\dir\\name"},
      {"C:\\dir\\\\name", "C:\\dir\\name"},
      {"C:/dir\\/name/", "C:\\dir\\name"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:\\dir\\name. ", "C:\\dir\\name"},
      {"sub\\file", "C:\\WINDOWS\\sub\\file"},
      {"..\\..\\..\\x", "C:\\x"},
      {"\\top", "C:\\top"},
      {"C:rel", "C:\\WINDOWS\\rel"},
      {"D:rel", "D:\\rel"},
      {"C:", "C:\\WINDOWS"},
  };
  // The fallback text makes a failed row show up as a plain mismatch instead of reading an empty
  // optional.
  for (const auto& c : cases) EXPECT_EQ(win32::NormalizePath(c.given).value_or("(failed)"), c.expected) << c.given;
}

TEST_F(PathsTest, BadPathsFailWithTheirErrorAndTouchNothing) {
  // The limit counts the whole path: 3 for the root, 254 letters and 2 for `\b` make 259, which
  // with the NUL fills MAX_PATH. One letter more no longer fits.
  const std::string longest = "C:\\" + std::string(254, 'a') + "\\b";   // 259 characters
  const std::string tooLong = "C:\\" + std::string(254, 'a') + "\\bc";  // 260 characters
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_TRUE(win32::NormalizePath(longest).has_value());
  // The row with 256 letters is also 259 characters long in total, so it passes the path limit and
  // fails because a single name may have at most 255.
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {tooLong, ERROR_FILENAME_EXCED_RANGE},
      {"C:\\" + std::string(256, 'n'), ERROR_FILENAME_EXCED_RANGE},
      {"C:\\a*b", ERROR_INVALID_NAME},
      {"C:\\a?b", ERROR_INVALID_NAME},
      {"C:\\a<b>", ERROR_INVALID_NAME},
      {"C:\\a|b", ERROR_INVALID_NAME},
      {"C:\\a\"b", ERROR_INVALID_NAME},
      {"C:\\a:b", ERROR_INVALID_NAME},
      {"C:\\a\x01" "b", ERROR_INVALID_NAME},
      {"1:\\x", ERROR_INVALID_NAME},
      {"Q:\\x", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
      {"C:\\missing\\x", ERROR_PATH_NOT_FOUND},
  };
  // Creating a folder, creating a file and asking for attributes must agree on the error. The last
  // error is reset before each call, so a code left by the call before cannot pass for the new
  // one.
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(c.path.c_str(), nullptr)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    SetLastError(0);
    EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // A missing last name is a file not found, while the `C:\missing\x` row above fails on a missing
  // parent and reports the path instead.
  EXPECT_EQ(GetFileAttributesA("C:\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Nothing was created by the refused calls. A drive root lists no `.` or `..`, unlike the
  // subfolders listed in later tests.
  EXPECT_EQ(ListNames("C:\\*"), (std::vector<std::string>{"WINDOWS"}));
}

TEST_F(PathsTest, ClimbingAboveTheRootStaysOnTheDrive) {
  ASSERT_TRUE(CreateDirectoryA("C:\\..\\..\\escape", nullptr));
  // Step by step: `..` stays at the root, `escape` is entered and left again, the next `..` stays
  // at the root, and the file ends up directly on C.
  HANDLE file = OpenForWriting("C:\\..\\escape\\..\\..\\out.txt");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(fs::is_directory(pc.driveC() / "escape"));
  EXPECT_TRUE(fs::exists(pc.driveC() / "out.txt"));
  // The temporary machine's own folder lies beyond the drive, so an entry here would mean that a
  // `..` had reached the host.
  EXPECT_FALSE(fs::exists(pc.folder() / "escape"));
  EXPECT_FALSE(fs::exists(pc.folder() / "out.txt"));
  EXPECT_EQ(win32::ResolvePath("C:\\..\\..\\out.txt"), pc.driveC() / "out.txt");
}

// The host tells names apart by case, so `data.txt` and `DATA.txt` can both exist although a
// Windows path could mean either.
TEST_F(PathsTest, LookupIgnoresCaseAndPrefersAnExactMatch) {
  WriteHostFile(pc.driveC() / "Readme.TXT", "readme");
  WriteHostFile(pc.driveC() / "data.txt", "lower");
  WriteHostFile(pc.driveC() / "DATA.txt", "upper");
  EXPECT_EQ(win32::ResolvePath("c:\\README.txt"), pc.driveC() / "Readme.TXT");
  // Find data carries the name as stored on the host, not as it was asked for.
  EXPECT_EQ(FindOne("C:\\readme.txt").cFileName, std::string("Readme.TXT"));
  EXPECT_EQ(win32::ResolvePath("C:\\data.txt"), pc.driveC() / "data.txt");
  EXPECT_EQ(win32::ResolvePath("C:\\DATA.txt"), pc.driveC() / "DATA.txt");
  // Parts that exist take the host's spelling. `new.txt` does not exist, so it keeps the spelling
  // given, which is the name a create would use.
  EXPECT_EQ(win32::ResolvePath("C:\\windows\\system\\new.txt"), pc.driveC() / "WINDOWS" / "SYSTEM" / "new.txt");

  // This spelling matches neither file exactly, so the lookup falls back to ignoring case.
  HANDLE file = CreateFileA("C:\\DaTa.TxT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char text[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, text, sizeof text - 1, &got, nullptr));
  EXPECT_EQ(std::string(text, got), "upper");  // two candidates: the first in listing order
  CloseHandle(file);
}

// These names are made directly on the host, which accepts them. Listing them would hand a program
// names it could not pass back, so they are left out.
TEST_F(PathsTest, NamesWindowsCannotHoldAreNotListed) {
  for (const char* name : {"a:b", "q?", "star*", "pipe|", "quote\"", "lt<", "trail.", "trail ", "ctl\x01", "back\\slash"})
    WriteHostFile(pc.driveC() / "odd" / name, "x");
  WriteHostFile(pc.driveC() / "odd" / "fine name.txt", "x");
  EXPECT_EQ(ListNames("C:\\odd\\*"), (std::vector<std::string>{".", "..", "fine name.txt"}));
  EXPECT_FALSE(win32::IsValidWindowsName("trail."));
  EXPECT_TRUE(win32::IsValidWindowsName("~fake~.tmp"));
}

// One link stands for a folder and sits deep in the tree, the other stands for a file. Both
// targets lie outside the drive, and their text is compared at the end to show that no call
// reached them.
TEST_F(PathsTest, LinkToAnOutsideFolderIsListedButNeverFollowed) {
  const fs::path outside = pc.folder() / "outside";
  WriteHostFile(outside / "keep.txt", "precious");
  WriteHostFile(pc.folder() / "outside.txt", "precious");
  WriteHostFile(pc.driveC() / "tree" / "sub" / "a.txt", "a");
  fs::create_directory_symlink(outside, pc.driveC() / "tree" / "sub" / "link");
  fs::create_symlink(pc.folder() / "outside.txt", pc.driveC() / "tree" / "filelink");

  // The attributes describe the link itself: the kind of its target plus the reparse flag, so a
  // program can tell it from a real folder.
  const WIN32_FIND_DATAA link = FindOne("C:\\tree\\sub\\link");
  EXPECT_EQ(link.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesA("C:\\tree\\filelink"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);

  // Nothing behind a link is reachable, for reading, writing or listing.
  EXPECT_EQ(GetFileAttributesA("C:\\tree\\sub\\link\\keep.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFileA("C:\\tree\\sub\\link\\keep.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // As a parent, a link counts as a folder that is not there. As the last name, like `filelink`
  // below, it is an existing entry that may not be opened, hence the different error.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenForWriting("C:\\tree\\sub\\link\\new.txt"), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ListNames("C:\\tree\\sub\\link\\*").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFileA("C:\\tree\\filelink", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileA("C:\\tree\\filelink", "C:\\copy.txt", FALSE));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\tree\\sub\\link"));

  // Deletion has to remove each link as an entry. Walking through `link` would take `keep.txt` in
  // the outside folder with it.
  DeleteTreeWithWin32("C:\\tree");
  EXPECT_FALSE(fs::exists(pc.driveC() / "tree"));
  EXPECT_EQ(ReadHostFile(outside / "keep.txt"), "precious");
  EXPECT_EQ(ReadHostFile(pc.folder() / "outside.txt"), "precious");
}

TEST_F(PathsTest, APipeOrTheAttributeStoreIsNeverOpenedAsAFile) {
  // The pipe is made on the host, beside the ordinary entries of the drive.
  ASSERT_EQ(mkfifo((pc.driveC() / "pipe").c_str(), 0600), 0);
  // Opening a pipe for reading would wait for a writer: it is refused at once.
  EXPECT_EQ(CreateFileA("C:\\pipe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  WriteHostFile(pc.driveC() / ".norsuite-attrib", "20 pipe\n");
  // The store is reported as missing, whereas the pipe above is reported as present but refused,
  // although both exist on the host.
  EXPECT_EQ(CreateFileA("C:\\.norsuite-attrib", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A machine with a second drive and a Windows folder mounted from elsewhere on the host.
class MappedDrivesTest : public suite::MachineTest {
 protected:
  // `Settings()` runs while the members are still being built, which works because it reads only
  // `pc`, a member of the base class that is complete by then.
  MappedDrivesTest() : machine_(Settings()), scope_(machine_) {}

  win32::MachineSettings Settings() {
    // Starting from the temporary machine's settings keeps its C drive; the entries below add to
    // it.
    win32::MachineSettings settings = pc.settings();
    settings.drives['D'] = pc.folder() / "d-drive";
    // A floppy drive with no disk in it: its folder is missing.
    settings.drives['A'] = pc.folder() / "no-disk";
    settings.driveTypes['A'] = DRIVE_REMOVABLE;
    settings.mounts["C:\\WINDOWS\\Mounted"] = pc.folder() / "mounted";
    // The folders behind D and the mount must exist before files are opened in them. The one for A
    // is left out on purpose.
    fs::create_directories(pc.folder() / "d-drive");
    fs::create_directories(pc.folder() / "mounted");
    return settings;
  }

  // The order of these two members matters: the scope refers to the machine, so it has to be built
  // after it and destroyed before it.
  win32::Machine machine_;
  win32::MachineScope scope_;
};

TEST_F(MappedDrivesTest, DrivesAndMountsMapToTheirHostFolders) {
  // Bit 0 is A, bit 2 is C and bit 3 is D, giving 13. A counts as a drive even without a disk.
  EXPECT_EQ(GetLogicalDrives(), 1u | (1u << 2) | (1u << 3));
  EXPECT_EQ(GetDriveTypeA("a:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA("C:"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_NO_ROOT_DIR);
  // With no root given, the drive of the current folder is meant, here C.
  EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_FIXED);

  // The last row shows that `..` is folded before mounts are looked up: the path becomes
  // `C:\WINDOWS\w.txt`, so the file goes to the drive's own folder and not beside the mounted one.
  const struct {
    const char* windowsPath;
    fs::path host;
  } cases[] = {
      {"D:\\d.txt", pc.folder() / "d-drive" / "d.txt"},
      {"c:\\windows\\MOUNTED\\m.txt", pc.folder() / "mounted" / "m.txt"},
      {"C:\\WINDOWS\\Mounted\\..\\w.txt", pc.driveC() / "WINDOWS" / "w.txt"},
  };
  for (const auto& c : cases) {
    HANDLE file = OpenForWriting(c.windowsPath);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.windowsPath;
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(c.host)) << c.windowsPath;
  }
  // The mount point is listed among the real entries although its host folder is elsewhere.
  // `w.txt` is there because the loop above made it.
  EXPECT_EQ(ListNames("C:\\WINDOWS\\*"), (std::vector<std::string>{".", "..", "Mounted", "SYSTEM", "TEMP", "w.txt"}));
  EXPECT_EQ(ListNames("C:\\WINDOWS\\Mounted\\*"), (std::vector<std::string>{".", "..", "m.txt"}));
  // A mount point belongs to the machine's settings, so a program can neither remove nor move it.
  EXPECT_FALSE(RemoveDirectoryA("C:\\WINDOWS\\Mounted"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileA("C:\\WINDOWS\\Mounted", "C:\\elsewhere"));
}

TEST_F(PathsTest, CurrentAndWindowsFolders) {
  char buffer[MAX_PATH] = {};
  // On success the count leaves out the NUL.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 3u);
  EXPECT_STREQ(buffer, "C:\\");
  ASSERT_TRUE(SetCurrentDirectoryA("c:/windows/system"));
  // The current folder keeps the spelling given, with separators and drive letter put right; the
  // upper-case names on the host do not replace it.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), std::strlen("C:\\windows\\system"));
  EXPECT_STREQ(buffer, "C:\\windows\\system");
  // The path has 17 characters, so a buffer of 4 gets the answer 18, which includes room for the
  // NUL.
  EXPECT_EQ(GetCurrentDirectoryA(4, buffer), std::strlen("C:\\windows\\system") + 1);  // too small: size needed

  EXPECT_FALSE(SetCurrentDirectoryA("C:\\nothing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  WriteHostFile(pc.driveC() / "file.txt", "x");
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\file.txt"));
  // A name that exists but is a file gives another error than a missing one.
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  EXPECT_GT(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  EXPECT_GT(GetSystemDirectoryA(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTEM");
  EXPECT_GT(GetTempPathA(sizeof buffer, buffer), 0u);
  // The temp folder comes with a closing backslash, unlike the two folders above, so a file name
  // can be appended directly.
  EXPECT_STREQ(buffer, "C:\\WINDOWS\\TEMP\\");

  char* filePart = nullptr;
  // Starting from `C:\windows\system` also proves that the two failed changes left the current
  // folder alone. The wildcard is kept, since this call only works on text, and `filePart` points
  // at the last name inside `buffer`.
  EXPECT_EQ(GetFullPathNameA("..\\x\\*.txt", sizeof buffer, buffer, &filePart), std::strlen("C:\\windows\\x\\*.txt"));
  EXPECT_STREQ(buffer, "C:\\windows\\x\\*.txt");
  EXPECT_STREQ(filePart, "*.txt");
}

TEST_F(PathsTest, VolumeAndSpaceOfAMappedDrive) {
  ULARGE_INTEGER available{}, total{}, free{};
  // A folder below the root is accepted and stands for its drive.
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINDOWS", &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, total.QuadPart);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters));
  EXPECT_EQ(bytesPerSector, 512u);
  EXPECT_GT(clusters, 0u);
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &available, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  char name[32] = "x", fileSystem[16] = {};
  DWORD serial = 0, longestName = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", name, sizeof name, &serial, &longestName, &flags, fileSystem, sizeof fileSystem));
  EXPECT_STREQ(fileSystem, "NTFS");
  EXPECT_EQ(longestName, 255u);
  DWORD again = 0;
  // Outputs that are not wanted may be null. The serial number has to be the same on a second
  // call, as programs use it to recognize a volume.
  GetVolumeInformationA("C:\\", nullptr, 0, &again, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(again, serial);
}

}  // namespace
