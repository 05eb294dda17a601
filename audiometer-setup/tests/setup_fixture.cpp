/*
 * Lays out the files a setup test starts from and reads back what setup left, by Windows paths on
 * the current machine. The constructor prepares C:\dist on the fixture's machine, so a test that
 * switches to another machine has to lay the distribution again there.
 */
#include "setup_fixture.h"

#include <fstream>
#include <sstream>

#include "formkit/file_routines.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace audiometer_setup {

SetupTest::SetupTest() { LayDistribution("C:\\dist"); }

void SetupTest::LayDistribution(const std::string& workingFolder) {
  const std::string res = win32::JoinPath(workingFolder, "res");
  EXPECT_TRUE(formkit::ForceDirectories(res));
  for (const CopyListEntry& entry : kCopyList)
    if (entry.to != Destination::StartMenuGroup) Write(res + "\\" + entry.file, Content(entry.file));
  EXPECT_TRUE(SetCurrentDirectoryA(workingFolder.c_str()));
}

std::string SetupTest::Read(const std::string& windowsPath) const {
  const auto host = win32::ResolvePath(windowsPath);
  std::ifstream in(host.value_or(""), std::ios::binary);
  // An unknown path and a file that cannot be opened give the same answer, which differs from the
  // empty text of an empty file.
  if (!host || !in) return "(missing)";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool SetupTest::Exists(const std::string& windowsPath) const {
  return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SetupTest::Write(const std::string& windowsPath, const std::string& bytes) const {
  const auto host = win32::ResolvePath(windowsPath);
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_TRUE(host) << windowsPath;
  std::ofstream(*host, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> SetupTest::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& shown : dialogs.shown())
    if (shown.kind == ui::DialogKind::MessageBox) texts.push_back(shown.text);
  return texts;
}

}  // namespace audiometer_setup
