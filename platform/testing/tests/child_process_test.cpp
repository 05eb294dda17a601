/*
 * Runs the probe program through RunChild() and ChildProcess and compares what it prints and how
 * it ends with what it was given. The probe echoes its arguments on stdout and, in "machine" mode,
 * describes its machine on stderr. Tests of failures catch the reported failure with a fake
 * reporter, so that the expected one does not fail the test itself.
 */
#include "testing/child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/temp_machine.h"

namespace suite {
namespace {

const char* const kProbe = "testing_child_probe";

TEST(ChildProcessTest, PassesArgumentsAndEnvironmentAndReturnsExitCode) {
  ChildOptions options;
  // The probe exits with its second argument, here 7. "two words" must arrive as one argument, not
  // split at the blank.
  options.args = {"exit", "7", "two words"};
  options.env["PROBE_EXTRA"] = "yes";
  const ChildResult result = RunChild(kProbe, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.out, "arg exit\narg 7\narg two words\nenv PROBE_EXTRA=yes\n");
}

TEST(ChildProcessTest, ChildRunsOnTheMachineOfItsSettingsFile) {
  TempMachine pc("PC-CHILD", 0.25);
  ChildOptions options;
  options.args = {"machine"};
  // The file lives in pc's folder, so pc must outlive the child.
  options.machineSettings = pc.writeSettingsFile();
  const ChildResult result = RunChild(kProbe, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The scale 0.25 has gone through the file as text. No working folder is set, and the child
  // starts outside drive C, hence "(none)".
  EXPECT_EQ(result.err, "name PC-CHILD\nC " + pc.driveC().string() +
                            "\nscale 0.25\nshell 1\nwindows C:\\WINDOWS\ncurrent (none)\n");
}

// A program's current folder is the folder it was started in, as its machine names it, also on a
// drive mapped for one run; started outside every drive it has none.
TEST(ChildProcessTest, ChildTakesTheFolderItStartsInAsCurrentOnlyOnAMappedDrive) {
  TempMachine pc("PC-START");
  const std::filesystem::path settings = pc.writeSettingsFile();
  const std::filesystem::path dist = pc.folder() / "dist";
  std::filesystem::create_directories(pc.driveC() / "Work Folder" / "sub");
  std::filesystem::create_directories(dist / "res");
  struct Case {
    std::filesystem::path folder;
    std::string expected;
  };
  // The last folder is the parent of both drive roots and so lies on neither, which leaves the
  // child without a current folder.
  const Case cases[] = {
      {pc.driveC() / "Work Folder" / "sub", "current C:\\Work Folder\\sub"},
      {pc.driveC(), "current C:\\"},
      {dist / "res", "current D:\\res"},
      {pc.folder(), "current (none)"},
  };
  for (const Case& c : cases) {
    ChildOptions options;
    options.args = {"machine"};
    options.machineSettings = settings;
    options.workingDirectory = c.folder;
    // D is not in the settings file and comes from the environment alone. The slash at the end
    // must be gone from the root the child reports below.
    options.env["SUITE_DRIVE_D"] = dist.string() + "/";
    const ChildResult result = RunChild(kProbe, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("\nD " + dist.string() + "\n"), std::string::npos) << result.err;
    // The line breaks on both sides force a whole-line match; otherwise "current C:\" would also
    // be found in "current C:\Work Folder\sub".
    EXPECT_NE(result.err.find("\n" + c.expected + "\n"), std::string::npos) << c.folder << "\n" << result.err;
  }
}

TEST(ChildProcessTest, ChildThatOutlivesItsBoundIsKilledAndFailsTheTest) {
  // Declared outside the block, so it can be checked once the reporter is gone and failures count
  // for this test again.
  ChildResult result;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ChildOptions options;
    // The probe sleeps forever in this mode, so only the bound can end it.
    options.args = {"hang"};
    options.timeout = std::chrono::milliseconds(300);
    result = RunChild(kProbe, options);
  }
  EXPECT_TRUE(result.timedOut);
  // A child ended by a signal reports 128 plus its number, and 9 is SIGKILL.
  EXPECT_EQ(result.exitCode, 128 + 9);
  // Has to stop the test on a mismatch, because the next line reads the first entry.
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("killed"), std::string::npos);
}

TEST(ChildProcessTest, MissingProgramFailsTheTest) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ChildProcess child("no_such_program_of_the_suite");
    // A failed start is reported as a test failure and not thrown, so the object still exists to
    // be asked.
    EXPECT_FALSE(child.started());
  }
  EXPECT_EQ(failures.size(), 1);
}

}  // namespace
}  // namespace suite
