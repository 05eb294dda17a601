// INF texts as the setup calls read them: one table of small files and what comes out of each.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_machine.h"
#include "win32/sync.h"
#include "winsys/inf_file.h"
#include "winsys/setupapi_inf.h"

namespace {

// One text and its expected outcome: either the lines of one section or, when the section is null,
// a refusal at errorLine.
struct InfCase {
  const char* name;
  std::string text;
  const char* section;  // the section looked at; nullptr: the text must be refused
  std::vector<std::vector<std::string>> lines;  // key, then fields, per line
  // Used for refused texts only; 0 means that no particular line is blamed.
  int errorLine = 0;
};

// Flattens a section into rows that can be compared. A missing section gives no rows, so it fails
// against a case that expects some.
std::vector<std::vector<std::string>> Lines(const winsys::InfFile& file, const char* name) {
  std::vector<std::vector<std::string>> lines;
  if (const auto* section = file.section(name))
    for (const auto& line : section->lines) {
      // The key comes first even when the line has none, as an empty string; "plain line, two"
      // becomes "", "plain line", "two".
      std::vector<std::string> row{line.key};
      row.insert(row.end(), line.fields.begin(), line.fields.end());
      lines.push_back(row);
    }
  return lines;
}

TEST(InfFileTest, TextsGiveTheirLinesOrAreRefused) {
  // Some rows check more than their name says: the first looks up "install" for a section written
  // "[Install]", and the repeated section is spelled "[S]" and "[s]", so names match regardless of
  // case. In the strings row a doubled percent sign gives a single one, and a name that has no
  // entry keeps its percent signs.
  const std::vector<InfCase> cases = {
      {"keys, fields and comments", "[Install]\nCopyFiles = a.sys, b.dll ; the files\nplain line, two\n", "install",
       {{"CopyFiles", "a.sys", "b.dll"}, {"", "plain line", "two"}}},
      {"quotes keep blanks, commas and semicolons", "[S]\nX = \"a, b; c\", \"say \"\"hi\"\"\"\n", "S",
       {{"X", "a, b; c", "say \"hi\""}}},
      {"strings are replaced, unknown ones kept", "[S]\n%Desc% = %Missing%, 100%%\n[Strings]\nDesc = \"The Cable\"\n",
       "S", {{"The Cable", "%Missing%", "100%"}}},
      {"continuation joins lines", "[S]\nIds = USB\\A, \\\n  USB\\B\n", "S", {{"Ids", "USB\\A", "USB\\B"}}},
      {"a repeated section adds its lines", "[S]\na=1\n[Other]\n[s]\nb=2\n", "S", {{"a", "1"}, {"b", "2"}}},
      {"an empty value is one empty field", "[S]\nKey =\n", "S", {{"Key", ""}}},
      {"a line before any section", "Key = 1\n[S]\n", nullptr, {}, 1},
      {"an unterminated section name", "[S]\nx=1\n[Broken\n", nullptr, {}, 3},
      {"binary bytes", std::string("[S]\nx=\x01\x02", 8), nullptr, {}, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1, a value no case expects, so a parser that leaves it unset cannot pass for one
    // that reports 0.
    int errorLine = -1;
    auto parsed = winsys::InfFile::Parse(c.text, &errorLine);
    if (!c.section) {
      EXPECT_FALSE(parsed) << c.name;
      EXPECT_EQ(errorLine, c.errorLine) << c.name;
      // There is no parsed file to look into after a refusal.
      continue;
    }
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(Lines(*parsed, c.section), c.lines) << c.name;
  }
}

TEST(InfFileTest, AnOversizedTextIsRefused) {
  // The header adds four bytes to a body that already fills the limit, and the text is otherwise
  // well formed, so size is the only reason to refuse it.
  EXPECT_FALSE(winsys::InfFile::Parse("[S]\n" + std::string(winsys::kMaxInfBytes, 'x')));
}

class InfCallsTest : public suite::MachineTest {
 protected:
  // Places the file in the Windows inf folder, where the tests open it by its bare name.
  std::string write(const std::string& name, const std::string& text) {
    const auto host = pc.hostPath("C:\\WINDOWS\\inf\\" + name);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
    return "C:\\WINDOWS\\inf\\" + name;
  }
};

TEST_F(InfCallsTest, DecoratedSectionsAndMatchingLines) {
  // Install exists plain and decorated with different contents, so picking the wrong one shows.
  // The decorated section has an unrelated line between its two NVCopyINF lines, which the search
  // must step over.
  write("pkg.inf",
        "[Install]\nNVCopyINF = plain.sys\n[Install.NTamd64]\nNVCopyINF = a.sys, b.dll\nOther = x\n"
        "NVCopyINF = c.sys\n[Only]\nk=v\n");
  HINF inf = SetupOpenInfFileA("pkg.inf", nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  char section[64];
  char* extension = nullptr;
  ASSERT_TRUE(SetupDiGetActualSectionToInstallA(inf, "Install", section, sizeof section, nullptr, &extension));
  EXPECT_STREQ(section, "Install.NTamd64");
  // The extension is the decoration within the chosen name, starting at its dot.
  EXPECT_STREQ(extension, ".NTamd64");
  // Without a decorated variant the plain name comes back and the extension is reset to null,
  // although it was set by the call before.
  ASSERT_TRUE(SetupDiGetActualSectionToInstallA(inf, "Only", section, sizeof section, nullptr, &extension));
  EXPECT_STREQ(section, "Only");
  EXPECT_EQ(extension, nullptr);

  std::vector<std::string> fields;
  INFCONTEXT line;
  // The key is spelled differently in the two calls to show that case is ignored. The same context
  // serves as input and output, moving on to the next match each time.
  for (BOOL found = SetupFindFirstLineA(inf, "Install.NTamd64", "nvcopyinf", &line); found;
       found = SetupFindNextMatchLineA(&line, "NVCopyINF", &line))
    for (DWORD i = 1; i <= SetupGetFieldCount(&line); ++i) {
      char field[32];
      ASSERT_TRUE(SetupGetStringFieldA(&line, i, field, sizeof field, nullptr));
      fields.emplace_back(field);
    }
  EXPECT_EQ(fields, (std::vector<std::string>{"a.sys", "b.dll", "c.sys"}));

  char tiny[3];
  DWORD required = 0;
  // A null key takes the section's first line, whatever its key.
  ASSERT_TRUE(SetupFindFirstLineA(inf, "Install", nullptr, &line));
  EXPECT_FALSE(SetupGetStringFieldA(&line, 1, tiny, sizeof tiny, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // "plain.sys" has 9 characters, and the required size includes the terminator.
  EXPECT_EQ(required, 10u);
  // A missing section has its own error code, distinct from a missing line.
  EXPECT_FALSE(SetupFindFirstLineA(inf, "Missing", nullptr, &line));
  EXPECT_EQ(GetLastError(), ERROR_SECTION_NOT_FOUND);
  SetupCloseInfFile(inf);
}

TEST_F(InfCallsTest, AFileThatCannotBeReadFailsCleanly) {
  write("bad.inf", "[S]\n[Open\n");
  UINT errorLine = 0;
  // The unterminated header is on the second line, and that number must reach the caller along
  // with the invalid handle.
  EXPECT_EQ(SetupOpenInfFileA("bad.inf", nullptr, INF_STYLE_WIN4, &errorLine), INVALID_HANDLE_VALUE);
  EXPECT_EQ(errorLine, 2u);
  // A null error line pointer is accepted, and a missing file is told apart through the last
  // error.
  EXPECT_EQ(SetupOpenInfFileA("missing.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
