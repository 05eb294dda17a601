// The engine's path rules: joining, drive tests and which peer names may be joined at all.
#include <gtest/gtest.h>

#include <cstring>

#include "file_access.h"

namespace orvex {
namespace {

// Checks the path rules with tables of inputs; the functions look at characters alone, so no PC,
// cable or file is needed.
TEST(FileAccessPaths, JoinAddsOneBackslashExceptAfterADriveRoot) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"C:\\", "a.txt", "C:\\a.txt"},
      {"C:\\x", "a.txt", "C:\\x\\a.txt"},
      {"C:\\x", "*.*", "C:\\x\\*.*"},
      {"C:\\x\\", "a", "C:\\x\\\\a"},  // only a drive root is spared the backslash
      {"", "a", "\\a"},
      {"C:", "a", "C:\\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(FileAccessPaths, SameDriveAndDriveInMaskLookAtTheFirstCharacterOfNonEmptyPaths) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Case counts here, so c: and C: are different drives, and an empty path shares a drive with
  // nothing, not even another empty one.
  const Case same[] = {{"C:\\x", "C:\\y", true}, {"C:\\x", "D:\\x", false}, {"c:\\x", "C:\\x", false},
                       {"", "", false},          {"C:\\", "", false},      {"", "C:\\", false}};
  for (const Case& c : same) EXPECT_EQ(SameDrive(c.a, c.b), c.same) << "'" << c.a << "' '" << c.b << "'";

  struct MaskCase {
    const char* path;
    DWORD mask;
    bool inMask;
  };
  // A is bit 0, so C is bit 2 (0x4) and lies outside 0x3, and Z is bit 25. Unlike the comparison
  // above, the mask test treats both cases of a letter alike.
  const MaskCase masks[] = {
      {"A:\\", 0x1, true},       {"C:\\x", 0x4, true}, {"C:\\x", 0x3, false}, {"", 0xFFFFFFFF, false},
      {"Z:\\", 1u << 25, true},  {"a:\\", 0x1, true},  // ('a' - 'A') & 31 is bit 0
  };
  for (const MaskCase& c : masks) EXPECT_EQ(DriveInMask(c.path, c.mask), c.inMask) << "'" << c.path << "'";
}

TEST(FileAccessPaths, OnlyNamesAFolderCanHoldMayBeJoined) {
  // MAX_PATH is 260, so 259 characters are the most that leave room for the terminator.
  const std::string longest(259, 'n');
  struct Case {
    std::string name;
    bool usable;
  };
  // Bytes above 0x7F pass, while control characters and 0x7F do not. ".." passes too, so a tree
  // walk has to leave it out by itself.
  const Case cases[] = {
      {"a.txt", true},       {"..", true},          {longest, true},      {"", false},
      {"a\\b", false},       {"a/b", false},        {"c:x", false},       {"tab\tname", false},
      {"bell\x07", false},   {"del\x7f", false},    {"wild*", false},     {"what?", false},
      {"\"quoted\"", false}, {"a<b>", false},       {"pipe|", false},     {"caf\xc3\xa9", true},
  };
  for (const Case& c : cases) {
    char field[MAX_PATH] = {};
    std::memcpy(field, c.name.data(), c.name.size());
    EXPECT_EQ(UsableEntryName(field, sizeof field), c.usable) << c.name;
  }
  // With no terminator in the field the name must be refused, as reading it as a string would run
  // past the array.
  char unterminated[MAX_PATH];
  std::memset(unterminated, 'x', sizeof unterminated);
  EXPECT_FALSE(UsableEntryName(unterminated, sizeof unterminated));
}

}  // namespace
}  // namespace orvex
