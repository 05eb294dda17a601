// The folders Orvex works with, the start-up removal of print copies, the openable-file test and
// the association probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_access.h"
#include "failed_files.h"
#include "operation_state.h"
#include "orvex_folders.h"
#include "testing/temp_machine.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Runs the folder functions against a temporary machine whose Windows folder is a real directory
// on the host, so results can be checked both as returned paths and as files left behind. The
// probe tests count files in that folder, and the print copy tests build a tree, remove it and
// look at what remains. Tests that need another setup create a second machine and make it current
// for their own scope.
class FoldersTest : public suite::MachineTest {
 protected:
  // Directory iteration has no fixed order, so the result compares reliably just while at most one
  // probe exists.
  std::vector<std::string> ProbeFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pc.hostPath("C:\\WINDOWS")))
      if (entry.path().filename().string().starts_with("~fake~")) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(FoldersTest, FoldersHaveNoTrailingBackslashAndFullLength) {
  EXPECT_EQ(WindowsFolder(), "C:\\WINDOWS");
  EXPECT_EQ(PrintCopyFolder(), "C:\\WINDOWS\\temp\\prnt_tmp");
  win32::MachineSettings settings = pc.settings();
  // 3 + 297 = 300 characters, more than the 260 of MAX_PATH, so a fixed buffer of that size would
  // cut the path.
  settings.programDirectory = "C:\\" + std::string(297, 'p');
  win32::Machine longFolder(settings);
  win32::MachineScope scope(longFolder);
  EXPECT_EQ(ProgramFolder(), settings.programDirectory);
}

TEST_F(FoldersTest, OpenableExtensions) {
  // Case is ignored and the text after the last dot of the file name decides. A dot in a folder
  // name does not count, so C:\app.v2\README has no extension. "a." has an empty one and passes,
  // while a control character is refused.
  const std::pair<const char*, LONG> cases[] = {
      {"a.EXE", 0}, {"a", 0},          {"a.", 1},         {"c.txt", 1},          {"b.cmd", 0},  {"x.SH", 0},
      {"y.desktop", 0}, {"C:\\app.v2\\README", 0}, {"C:\\dir\\lib.Lib", 0}, {"notes.pdf", 1}, {"a.t\x01t", 0}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(IsOpenableExtension(path), expected) << path;
}

TEST_F(FoldersTest, AssociationProbeIsOneFileInTheWindowsFolder) {
  std::string probe;
  EXPECT_EQ(MakeAssociationProbe("C:\\x\\a.txt", probe), 1);
  EXPECT_EQ(probe, "C:\\WINDOWS\\~fake~.txt");
  EXPECT_EQ(MakeAssociationProbe("b.txt", probe), 1);
  EXPECT_EQ(MakeAssociationProbe("remote.pdf", probe), 1);
  EXPECT_EQ(probe, "C:\\WINDOWS\\~fake~.pdf");
  // Three probes were made, yet one file is left, so each call removes the probe before it.
  EXPECT_EQ(ProbeFiles(), std::vector<std::string>{"~fake~.pdf"});

  for (const char* refused : {"C:\\app.v2\\README", "a.b\\c", "a.x:y", "a.*", "a.b\x1f"}) {
    probe.clear();
    EXPECT_EQ(MakeAssociationProbe(refused, probe), 0) << refused;
    EXPECT_TRUE(probe.empty()) << refused;
  }
  EXPECT_EQ(ProbeFiles(), std::vector<std::string>{"~fake~.pdf"});
}

class PrintCopiesTest : public FoldersTest {
 protected:
  void Remove() {
    RemovePrintCopies(OperationContext{state, failed});
  }
  OperationState state;
  FailedFileList failed;
  // Resolving needs a current machine, which the base fixture has set up by the time this member
  // is initialised.
  fs::path folder = *win32::ResolvePath("C:\\WINDOWS\\temp\\prnt_tmp");
};

TEST_F(PrintCopiesTest, EverythingGoesWithoutFollowingLinksOut) {
  const fs::path outside = pc.hostPath("C:\\keep");
  fs::create_directories(outside);
  std::ofstream(outside / "precious.txt") << "keep";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "copy.doc") << "x";
  std::ofstream(folder / "ro.txt") << "x";
  std::ofstream(folder / "sys.txt") << "x";
  ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\temp\\prnt_tmp\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\temp\\prnt_tmp\\sys.txt", FILE_ATTRIBUTE_SYSTEM));
  fs::create_directory_symlink(outside, folder / "link");
  // A cancel left over from an earlier operation must not stop the removal; the flag is expected
  // to be 0 afterwards.
  state.CancelFlag = 1;

  Remove();
  // symlink_status looks at the entry itself, so even a link with a missing target would count as
  // left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  EXPECT_EQ(state.CancelFlag, 0);
}

TEST_F(PrintCopiesTest, AnEmptyFolderGoesAndNoFolderIsNothing) {
  fs::create_directories(folder);
  Remove();
  EXPECT_FALSE(fs::exists(folder));
  // The folder is already gone, and a second removal must cope with that.
  Remove();
  EXPECT_TRUE(fs::exists(folder.parent_path()));
}

}  // namespace
}  // namespace orvex
