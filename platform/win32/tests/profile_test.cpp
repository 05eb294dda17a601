// INI profiles: reads with Windows results, edits that keep the rest of the file, bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "profile_sample.h"
#include "testing/temp_machine.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Runs the private profile calls against one INI file on a temporary machine. Tests place raw text
// with `writeIni`, bypassing the layer, call the API, and compare results or the bytes given by
// `iniText`. Both helpers use binary mode, so line ends are seen exactly as stored. The machine is
// declared before the scope that makes it current, so it is ready first and goes last. `read`
// returns as many characters as the call reports, from a buffer filled beforehand, so a wrong
// length shows.
class Profile : public ::testing::Test {
 protected:
  void writeIni(const std::string& text) { std::ofstream(temp.driveC() / "app.ini", std::ios::binary) << text; }
  std::string iniText() const {
    std::ifstream in(temp.driveC() / "app.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string read(LPCSTR section, LPCSTR key, LPCSTR defaultValue = "", DWORD size = 256) {
    std::vector<char> buffer(size, 'X');
    const DWORD length = GetPrivateProfileStringA(section, key, defaultValue, buffer.data(), size, kFile);
    return std::string(buffer.data(), length);
  }

  static constexpr LPCSTR kFile = "C:\\app.ini";
  suite::TempMachine temp{"PROFILE"};
  win32::MachineScope scope{temp.machine()};
};

TEST_F(Profile, ReadsFollowWindowsRules) {
  writeIni(std::string(kWindowsRulesProfile));
  struct Case {
    LPCSTR section, key, defaultValue, expected;
  };
  // Of two `Title` lines the first wins, and one pair of quotes is taken off while the blanks
  // inside stay. A line without `=` counts as a key with an empty value, so the default is not
  // used for it. A default loses its trailing blanks, and a null one reads as empty. The line
  // ahead of the first section cannot be reached, even with an empty section name.
  const Case cases[] = {
      {"Application", "Title", "", "Orvex Manager"},
      {"APPLICATION", "title", "", "Orvex Manager"},
      {"Application", "Quoted", "", "  spaced  "},
      {"Application", "Single", "", "x"},
      {"Application", "Empty", "dflt", ""},
      {"Application", "garbage line without equals", "dflt", ""},
      {"Application", "Missing", "dflt  ", "dflt"},
      {"Application", "Missing", nullptr, ""},
      {"Missing", "Title", "dflt", "dflt"},
      {"spaced section", "k", "", "v"},
      {"unclosed", "u", "", "1"},
      {"", "stray", "dflt", "dflt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.section, c.key, c.defaultValue), c.expected) << c.section << "/" << c.key;
}

TEST_F(Profile, MissingFileGivesTheDefault) {
  EXPECT_EQ(read("Application", "Title", "Untitled"), "Untitled");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrivateProfileIntA("Application", "ReadOnly", 7, kFile), 7u);
  // Reading must not create the file.
  EXPECT_FALSE(fs::exists(temp.driveC() / "app.ini"));
}

TEST_F(Profile, LongValuesAreCutToTheBuffer) {
  const std::string longValue(100'000, 'v');
  writeIni("[s]\nk=" + longValue + "\n");
  struct Case {
    DWORD size;
    std::size_t expected;
  };
  // The result is the length without the NUL: a size of 255 leaves room for 254 characters, and a
  // size of 1 for the NUL alone.
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{255, 254}, Case{200'000, 100'000}}) {
    std::vector<char> buffer(c.size, 'X');
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer.data(), c.size, kFile), c.expected) << c.size;
    EXPECT_EQ(buffer[c.expected], '\0') << c.size;
    EXPECT_EQ(std::string(buffer.data()), longValue.substr(0, c.expected)) << c.size;
  }
  // Without a buffer nothing can be stored, so the length is 0 whatever size is claimed.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", nullptr, 10, kFile), 0u);
}

TEST_F(Profile, NullNamesListSectionsAndKeys) {
  writeIni("[One]\na=1\nb=2\n[Two]\n");
  struct Case {
    LPCSTR section;
    DWORD size;
    std::string buffer;  // up to and including the final double NUL
    DWORD length;
  };
  // Names are each closed by a NUL and the list by one more, which is not counted: `One` and `Two`
  // with their NULs make 8. A cut list still ends in two NULs, so a size of 6 gives 4 and a size
  // of 3 gives 1. The explicit lengths keep the NULs inside the literals.
  const Case cases[] = {
      {nullptr, 64, std::string("One\0Two\0\0", 9), 8},
      {"one", 64, std::string("a\0b\0\0", 5), 4},
      {"Two", 64, std::string("\0\0", 2), 0},
      {"Missing", 64, std::string("\0\0", 2), 0},
      {nullptr, 6, std::string("One\0\0\0", 6), 4},  // cut: size - 2
      {"One", 3, std::string("a\0\0", 3), 1},
  };
  for (const auto& c : cases) {
    const char* label = c.section ? c.section : "null";
    std::vector<char> buffer(c.size, 'X');
    EXPECT_EQ(GetPrivateProfileStringA(c.section, nullptr, "", buffer.data(), c.size, kFile), c.length) << label;
    // Compared by length, since a C string would stop at the first name.
    EXPECT_EQ(std::string(buffer.data(), c.buffer.size()), c.buffer) << label;
  }
}

TEST_F(Profile, IntegersReadTheLeadingNumber) {
  writeIni("[n]\nplain=12\nspaced=  -5\nword=abc\nsuffix=7x\nempty=\nquoted=\"3\"\nhuge=99999999999\n");
  struct Case {
    LPCSTR key;
    UINT expected;
  };
  // Text that is no number gives 0, but an empty value gives the default, just like a missing key.
  // Digits are read up to the first other character, a negative number wraps into the unsigned
  // result, and one too large stops at the highest signed value.
  const Case cases[] = {
      {"plain", 12},  {"spaced", static_cast<UINT>(-5)}, {"word", 0},  {"suffix", 7},
      {"empty", 42},  {"quoted", 3},  {"missing", 42}, {"huge", 0x7FFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 42, kFile), c.expected) << c.key;
}

TEST_F(Profile, WritesRoundTripAndCreateTheFile) {
  ASSERT_TRUE(WritePrivateProfileStringA("Application", "SystemSuspend", "1", kFile));
  ASSERT_TRUE(WritePrivateProfileStringA("Application", "ReadOnly", "0", kFile));
  // Names match in any case, so this changes the first entry in place, and the file keeps the
  // spelling first written.
  ASSERT_TRUE(WritePrivateProfileStringA("application", "systemsuspend", "2", kFile));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "Name", "value with = sign", kFile));
  // A new file gets CR LF line ends, and a new section is set off by an empty line. Only the first
  // `=` divides key and value.
  EXPECT_EQ(iniText(), "[Application]\r\nSystemSuspend=2\r\nReadOnly=0\r\n\r\n[Other]\r\nName=value with = sign\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("Application", "SystemSuspend", 0, kFile), 2u);
  EXPECT_EQ(read("Other", "Name"), "value with = sign");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.driveC())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"WINDOWS", "app.ini"})) << "no temporary file is left behind";
}

TEST_F(Profile, EditsKeepCommentsOrderAndLineEnds) {
  writeIni("; settings\n[A]\nx=1\n\n[B]\ny=2\ngarbage\n[C]\nz=3\n");
  // The new key goes after the section's last entry, ahead of the empty line, and takes over the
  // file's plain LF.
  ASSERT_TRUE(WritePrivateProfileStringA("A", "new", "n", kFile));
  // A null value removes the key, and a null key removes the whole section. The `garbage` line
  // belongs to neither and stays.
  ASSERT_TRUE(WritePrivateProfileStringA("B", "y", nullptr, kFile));
  ASSERT_TRUE(WritePrivateProfileStringA("C", nullptr, nullptr, kFile));
  // Removing what is not there counts as success and changes nothing.
  ASSERT_TRUE(WritePrivateProfileStringA("Missing", "k", nullptr, kFile));
  ASSERT_TRUE(WritePrivateProfileStringA("Missing", nullptr, nullptr, kFile));
  EXPECT_EQ(iniText(), "; settings\n[A]\nx=1\nnew=n\n\n[B]\ngarbage\n");
}

TEST_F(Profile, AnEditKeepsEveryOtherLineByteForByte) {
  // Lines of their own ending, and values ending in CR, also on a last line without a line break.
  writeIni("[A]\nx=1\r\r\ny=2\r\n[B]\nz=3\r\r");
  // Read before the edit, so the comparison below holds whatever the rules make of the extra CRs.
  const std::string x = read("A", "x"), z = read("B", "z");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "new", "n", kFile));
  // Beyond the new key, the one change is the line break that the last line lacked. The new line
  // ends like the file's first one, although CR LF occurs too.
  EXPECT_EQ(iniText(), "[A]\nx=1\r\r\ny=2\r\nnew=n\n[B]\nz=3\r\r\n");
  EXPECT_EQ(read("A", "x"), x);
  EXPECT_EQ(read("B", "z"), z);
}

TEST_F(Profile, TheLargestProfileIsReadWholeAndALargerOneIsRefused) {
  // 16 MiB: long comment lines, the key asked for on the last line (bench/profile_bench reads a file
  // of short lines, for its time and memory).
  constexpr std::size_t kLimit = 16 * 1024 * 1024;
  // One comment line is exactly 64 KiB: the semicolon, 65,534 letters and the line break.
  const std::string comment = ";" + std::string(64 * 1024 - 2, 'c') + "\n", last = "last=found\n";
  std::string text = "[A]\n";
  while (text.size() + comment.size() + last.size() <= kLimit) text += comment;
  // Empty lines fill the gap, so the text is exactly at the limit and the wanted key is at its
  // very end.
  text += std::string(kLimit - text.size() - last.size(), '\n') + last;
  writeIni(text);
  EXPECT_EQ(read("A", "last"), "found");
  // A single byte over the limit is enough: the read gives the default and an error, not a value
  // from part of the file.
  writeIni(text + "\n");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(read("A", "last", "default"), "default");
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(Profile, BareFileNameLivesInTheWindowsFolder) {
  ASSERT_TRUE(WritePrivateProfileStringA("Application", "Hidden", "1", "KVRMX.ini"));
  EXPECT_TRUE(fs::exists(temp.driveC() / "WINDOWS" / "KVRMX.ini"));
  // Asking by full path, in another case, finds the same file and so confirms where the bare name
  // led.
  EXPECT_EQ(GetPrivateProfileIntA("Application", "Hidden", 0, "C:\\windows\\kvrmx.ini"), 1u);
}

TEST_F(Profile, RefusedWritesLeaveTheFileAlone) {
  writeIni("[A]\nx=1\n");
  struct Case {
    const char* name;
    LPCSTR section, key, value, file;
    DWORD error;
  };
  // Each of these texts would change the structure of the file if written as it is: the first row,
  // for one, would start a section of its own. The file rows fail with the error of their path.
  const Case cases[] = {
      {"value with a line break", "A", "x", "1\r\n[Injected]", kFile, ERROR_INVALID_PARAMETER},
      {"key with '='", "A", "x=y", "1", kFile, ERROR_INVALID_PARAMETER},
      {"section with ']'", "A]", "x", "1", kFile, ERROR_INVALID_PARAMETER},
      {"empty key", "A", "", "1", kFile, ERROR_INVALID_PARAMETER},
      {"no section", nullptr, "x", "1", kFile, ERROR_INVALID_PARAMETER},
      {"missing folder", "A", "x", "1", "C:\\missing\\app.ini", ERROR_PATH_NOT_FOUND},
      {"folder as file", "A", "x", "1", "C:\\WINDOWS", ERROR_ACCESS_DENIED},
      {"no file name", "A", "x", "1", "", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, c.file)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(iniText(), "[A]\nx=1\n");
  // A write creates a missing file but not a missing folder.
  EXPECT_FALSE(fs::exists(temp.driveC() / "missing"));
}

TEST_F(Profile, ReadOnlyFileIsNotReplaced) {
  writeIni("[A]\nx=1\n");
  // All write bits go. Putting a new file in place by rename needs access to the folder, not to
  // the old file, so the mode has to be checked for the write to be refused.
  fs::permissions(temp.driveC() / "app.ini", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(WritePrivateProfileStringA("A", "x", "2", kFile));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read("A", "x"), "1");
}

TEST_F(Profile, ReplacedFileKeepsItsPermissions) {
  writeIni("[A]\nx=1\n");
  // Narrower than what a new file usually gets, so the check fails if the replacement does not
  // take over the old mode.
  fs::permissions(temp.driveC() / "app.ini", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "2", kFile));
  EXPECT_EQ(fs::status(temp.driveC() / "app.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Profile, PathsOutsideTheMachineAreRefused) {
  for (LPCSTR file : {"Q:\\app.ini", "C:\\a|b.ini"}) {
    EXPECT_FALSE(WritePrivateProfileStringA("A", "x", "1", file)) << file;
    EXPECT_NE(GetLastError(), ERROR_SUCCESS) << file;
    // Reading through such a path gives the default, as for a missing file.
    EXPECT_EQ(read("A", "x", "dflt"), "dflt");
  }
}

}  // namespace
