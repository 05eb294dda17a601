// ScanFolderTotals: dot-named entries skipped with their contents, nested folders, links counted
// but never entered, 64-bit byte sums, and no current folder moved.
#include "norvalis/folder_totals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_machine.h"
#include "win32/files.h"

namespace norvalis {
namespace {

namespace fs = std::filesystem;

class FolderTotalsScan : public suite::MachineTest {
 protected:
  // Creates the parent folders on the way, so a path such as "One/Two/c.txt" also makes One and
  // One/Two. The file lands in the host folder behind drive C, which Scan then reaches by its
  // Windows path.
  void Write(const std::string& relative, std::size_t bytes) {
    const fs::path file = pc.driveC() / "Box" / relative;
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before a
    // scan looks at the size.
    std::ofstream(file) << std::string(bytes, 'x');
  }
  FolderTotals Scan() {
    FolderTotals totals;
    ScanFolderTotals("C:\\Box", totals);
    return totals;
  }
};

TEST_F(FolderTotalsScan, CountsNestedFoldersAndSkipsDotNamesWithTheirContents) {
  Write("a.txt", 10);
  Write("One/b.txt", 20);
  Write("One/Two/c.txt", 30);
  // Three holds just this dot-named file, so it still counts as a folder while its 1000 bytes stay
  // out: 10 + 20 + 30 = 60.
  Write("One/Two/Three/.hidden-by-name", 1000);
  Write(".dotfolder/inner.txt", 1000);
  Write(".dotfolder/Deeper/more.txt", 1000);
  Write("Empty/.keep", 5);
  const FolderTotals totals = Scan();
  EXPECT_EQ(totals.files, 3);
  EXPECT_EQ(totals.folders, 4) << "One, Two, Three, Empty";
  EXPECT_EQ(totals.bytes, 60);
}

TEST_F(FolderTotalsScan, ALinkLoopIsCountedButNeverEntered) {
  Write("Sub/a.txt", 1);
  fs::create_directory_symlink(pc.driveC() / "Box", pc.driveC() / "Box" / "Sub" / "loop");
  fs::create_directory_symlink(pc.folder(), pc.driveC() / "Box" / "outside");
  const FolderTotals totals = Scan();
  EXPECT_EQ(totals.files, 1);
  EXPECT_EQ(totals.folders, 3) << "Sub and the two links";
}

TEST_F(FolderTotalsScan, ASparseFileOverFourGibibytesCountsIn64Bits) {
  Write("small.txt", 3);
  Write("huge.bin", 0);
  // Truncating upwards sets the size without writing the data. A 32-bit sum would keep 70,003 of
  // the 4,294,967,296 + 70,003 bytes.
  const std::int64_t huge = (std::int64_t{1} << 32) + 70'000;
  ASSERT_EQ(truncate((pc.driveC() / "Box" / "huge.bin").c_str(), huge), 0);
  const FolderTotals totals = Scan();
  EXPECT_EQ(totals.bytes, huge + 3);
  EXPECT_EQ(totals.files, 2);
}

TEST_F(FolderTotalsScan, TheCurrentFolderStaysWhereItWas) {
  Write("Sub/Deep/a.txt", 1);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS"));
  Scan();
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_STREQ(current, "C:\\WINDOWS");
}

TEST_F(FolderTotalsScan, AMissingFolderAddsNothing) {
  // Non-zero, distinct start values show that a failed scan leaves each field as it was instead of
  // clearing it.
  FolderTotals totals{1, 2, 3};
  ScanFolderTotals("C:\\Missing", totals);
  EXPECT_EQ(totals.files, 1);
  EXPECT_EQ(totals.folders, 2);
  EXPECT_EQ(totals.bytes, 3);
}

}  // namespace
}  // namespace norvalis
