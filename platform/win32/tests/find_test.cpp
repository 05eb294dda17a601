// FindFirstFileA / FindNextFileA: wildcard rules, dot entries and the find record.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "file_test_support.h"
#include "testing/temp_machine.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Each test starts with C:\f holding seven files and the empty folder sub. The name lists and the
// counts of ten and eleven below depend on exactly these entries, so a name added here changes
// them too.
class FindTest : public suite::MachineTest {
 protected:
  FindTest() {
    // The five bytes written to each file are the nFileSizeLow of 5 that the record test expects.
    for (const char* name : {"a.txt", "b.TXT", "noext", "~fake~.tmp", "~fake~", "two.dots.txt", "ab.c"})
      WriteHostFile(pc.driveC() / "f" / name, "12345");
    fs::create_directories(pc.driveC() / "f" / "sub");
  }
};

TEST_F(FindTest, WildcardPatterns) {
  // Order matters, since whole vectors are compared. The dot entries come first, then names
  // ignoring case: "a.txt" precedes "ab.c" because '.' is below 'b', and '~' sorts after the
  // letters.
  const Names everything = {".", "..", "a.txt", "ab.c", "b.TXT", "noext", "sub", "two.dots.txt", "~fake~", "~fake~.tmp"};
  const struct {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"C:\\f\\*.*", everything},
      {"C:\\f\\*", everything},
      {"c:/F/*.txt", {"a.txt", "b.TXT", "two.dots.txt"}},
      {"C:\\f\\~fake~.*", {"~fake~", "~fake~.tmp"}},
      {"C:\\f\\?.txt", {"a.txt", "b.TXT"}},
      {"C:\\f\\???.c", {"ab.c"}},
      {"C:\\f\\*.", {"noext", "sub", "~fake~"}},
      {"C:\\f\\*ext", {"noext"}},
      {"C:\\f\\NOEXT", {"noext"}},
      {"C:\\f\\sub", {"sub"}},
      {"C:\\*", {"f", "WINDOWS"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListNames(c.pattern), c.expected) << c.pattern;
}

// An existing folder without a match gives ERROR_FILE_NOT_FOUND, as does a pattern ending in a
// backslash. ERROR_PATH_NOT_FOUND means the folder part is missing or, as in a.txt\*, is a file.
TEST_F(FindTest, FailuresSayWhatIsMissing) {
  const struct {
    const char* pattern;
    DWORD error;
  } cases[] = {
      {"C:\\f\\*.none", ERROR_FILE_NOT_FOUND},
      {"C:\\f\\missing.txt", ERROR_FILE_NOT_FOUND},
      {"C:\\nofolder\\*", ERROR_PATH_NOT_FOUND},
      {"C:\\nofolder\\x.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\f\\a.txt\\*", ERROR_PATH_NOT_FOUND},
      {"C:\\", ERROR_FILE_NOT_FOUND},
      {"C:\\f\\", ERROR_FILE_NOT_FOUND},
      {"Q:\\*", ERROR_PATH_NOT_FOUND},
      {"C:\\f\\a|*", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    WIN32_FIND_DATAA data{};
    // Neighbouring rows expect the same code, so a value left by the previous row could otherwise
    // pass for this one's.
    SetLastError(0);
    EXPECT_EQ(FindFirstFileA(c.pattern, &data), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
}

TEST_F(FindTest, SearchHandlesFitIn32BitsAndEndCleanly) {
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA("C:\\f\\a.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The bound leaves out 0xFFFFFFFF, which is what INVALID_HANDLE_VALUE becomes when cut to 32
  // bits.
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(search), std::uintptr_t{0xFFFFFFFE});
  // An exact name yields one entry, already delivered by FindFirstFileA. Reaching the end doesn't
  // close the search, so the first FindClose must still succeed.
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, RecordsOfAFileAFolderAndAHiddenReadOnlyFile) {
  // Setting attributes replaces the whole set: the record expected for noext below has no
  // FILE_ATTRIBUTE_ARCHIVE, unlike that of a.txt.
  ASSERT_TRUE(SetFileAttributesA("C:\\f\\noext", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  HANDLE file = CreateFileA("C:\\f\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created{}, accessed{}, written{};
  // These times come from an open handle and are compared below with the times in the find record,
  // so both routes must agree to the last tick.
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  CloseHandle(file);

  const struct {
    const char* path;
    const char* name;
    DWORD attributes;
    DWORD sizeLow;
  } cases[] = {
      {"C:\\f\\a.txt", "a.txt", FILE_ATTRIBUTE_ARCHIVE, 5},
      {"C:\\f\\sub", "sub", FILE_ATTRIBUTE_DIRECTORY, 0},
      {"C:\\f\\noext", "noext", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, 5},
  };
  for (const auto& c : cases) {
    const WIN32_FIND_DATAA data = FindOne(c.path);
    EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.path;
    EXPECT_EQ(data.nFileSizeHigh, 0u) << c.path;
    EXPECT_EQ(data.nFileSizeLow, c.sizeLow) << c.path;
    EXPECT_STREQ(data.cFileName, c.name);
    EXPECT_STREQ(data.cAlternateFileName, "");
    EXPECT_EQ(data.dwReserved0, 0u);
    // The high half counts steps of 2^32 * 100 ns, about seven minutes, from 1601, so any
    // present-day time makes it nonzero.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u) << c.path;
  }
  const WIN32_FIND_DATAA a = FindOne("C:\\f\\a.txt");
  EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &written), 0);
  EXPECT_EQ(CompareFileTime(&a.ftCreationTime, &created), 0);
  // The listing reports the same record as a search for the one name.
  WIN32_FIND_DATAA listed{};
  // The loop below stops at noext. If that name never came, FindNextFileA would fail and the
  // assertion would end the test instead of looping forever.
  HANDLE search = FindFirstFileA("C:\\f\\*", &listed);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  while (std::string(listed.cFileName) != "noext") ASSERT_TRUE(FindNextFileA(search, &listed));
  FindClose(search);
  EXPECT_EQ(listed.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

TEST_F(FindTest, DotEntriesDescribeTheFolderAndItsParent) {
  // Only the parent is hidden, so the records of "." and ".." differ and a mix-up of the two
  // folders shows.
  ASSERT_TRUE(SetFileAttributesA("C:\\f", FILE_ATTRIBUTE_HIDDEN));
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA("C:\\f\\sub\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, ".");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(FindNextFileA(search, &data));
  EXPECT_STREQ(data.cFileName, "..");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  // sub is empty, so nothing follows the two dot entries.
  EXPECT_FALSE(FindNextFileA(search, &data));
  FindClose(search);
}

TEST_F(FindTest, MountedFoldersAreListedInOrderInPlaceOfAHostEntryOfTheirName) {
  const fs::path mounted = pc.folder() / "mounted";
  WriteHostFile(mounted / "inside.txt", "1");
  win32::MachineSettings settings = pc.settings();
  settings.mounts["C:\\f\\Mnt"] = mounted;
  // The listing must show this folder once, spelled as in the mount, and drop the host's "sub".
  settings.mounts["C:\\f\\SUB"] = mounted;  // a host folder "sub" is there already
  win32::Machine machine(settings);
  // Makes the new machine the one the calls below use. Declared after the machine, the scope ends
  // before the machine is destroyed.
  win32::MachineScope scope(machine);
  EXPECT_EQ(ListNames("C:\\f\\*"),
            (Names{".", "..", "a.txt", "ab.c", "b.TXT", "Mnt", "noext", "SUB", "two.dots.txt", "~fake~", "~fake~.tmp"}));
  // The host's sub is empty, so inside.txt can only come from the mounted folder.
  EXPECT_EQ(ListNames("C:\\f\\SUB\\*.txt"), Names{"inside.txt"});
}

TEST_F(FindTest, AttributeRecordsKeptForLinksStayOutOfListings) {
  fs::create_symlink(pc.driveC() / "f" / "a.txt", pc.driveC() / "f" / "link");
  ASSERT_TRUE(SetFileAttributesA("C:\\f\\link", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA("C:\\f\\link"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(FindOne("C:\\f\\link").dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(ListNames("C:\\f\\*.*").size(), 11u);  // the ten entries and the link; no side store
  ASSERT_TRUE(DeleteFileA("C:\\f\\link"));
  EXPECT_EQ(ListNames("C:\\f\\*.*").size(), 10u);
}

// A folder large enough that entries are read as the search reaches them, with helpers reading
// ahead: the same names, order and records as a small one.
TEST_F(FindTest, ALargeFolderIsListedWholeInOrderWithEachRecord) {
  constexpr int kFiles = 2500;
  // Files are created from the highest number down, so creation order is the reverse of the order
  // expected.
  for (int i = kFiles - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d.TXT", i);
    // Sizes run from 0 to 6 and tie each record to its name: n2000.TXT gets 2000 % 7 = 5 bytes.
    WriteHostFile(pc.driveC() / "big" / name, std::string(std::size_t(i % 7), 'x'));
  }
  fs::create_directories(pc.driveC() / "big" / "N1000.dir");
  ASSERT_TRUE(SetFileAttributesA("C:\\big\\n2000.txt", FILE_ATTRIBUTE_HIDDEN));

  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA("C:\\big\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  Names names;
  // FindFirstFileA has already filled the first record, so the body runs before the first
  // FindNextFileA.
  do {
    const std::string name = data.cFileName;
    names.push_back(name);
    // Skips the dot entries and N1000.dir, which is also nine characters long and is told apart
    // only by its capital N. In a do-while, continue goes to the condition, so the search still
    // advances.
    if (name.size() != 9 || name[0] != 'n') continue;
    const int i = std::stoi(name.substr(1, 4));
    ASSERT_EQ(data.nFileSizeLow, DWORD(i % 7)) << name;
    ASSERT_EQ(data.dwFileAttributes, i == 2000 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_ARCHIVE) << name;
  } while (FindNextFileA(search, &data));
  // Must be read before FindClose, which could change it. It tells a finished listing from one cut
  // short by another error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(search);

  ASSERT_EQ(names.size(), std::size_t(3 + kFiles));
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  // Two dot entries and n0000 to n0999 fill places 0 to 1001. At 1002, 'd' sorts before 't'.
  EXPECT_EQ(names[1002], "N1000.dir");  // ignoring case it comes before n1000.TXT
  EXPECT_EQ(names[1003], "n1000.TXT");
  EXPECT_EQ(names.back(), "n2499.TXT");
  EXPECT_TRUE(std::is_sorted(names.begin() + 2, names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }));

  // A search closed part way leaves nothing behind (helpers may still be reading).
  for (int i = 0; i < 3; ++i) {
    search = FindFirstFileA("C:\\big\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Only two of the 2503 entries have been taken when the search is closed.
    ASSERT_TRUE(FindNextFileA(search, &data));
    EXPECT_TRUE(FindClose(search));
  }
}

}  // namespace
