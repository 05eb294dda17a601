// The distribution folder the build assembles, and the programs' own answers to --help.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "copy_list.h"
#include "testing/child_process.h"

namespace audiometer_setup {
namespace {

namespace fs = std::filesystem;

suite::ChildOptions Help() {
  suite::ChildOptions options;
  options.args = {"--help"};
  return options;
}

TEST(SetupDistribution, HoldsTheInstallerAndEveryListedFileUnderRes) {
  const fs::path dist = SETUP_DIST_DIR;
  std::set<std::string> expected, found;
  // The start menu's file is not shipped: setup makes it from the installed program.
  for (const CopyListEntry& entry : kCopyList)
    if (entry.to != Destination::StartMenuGroup) expected.insert(entry.file);
  for (const auto& entry : fs::directory_iterator(dist / "res")) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    found.insert(entry.path().filename().string());
  }
  // Comparing whole sets catches a stray file in the folder as well as a missing one.
  EXPECT_EQ(found, expected);
  // The expected set comes from the copy list itself, so only this fixed count notices an entry
  // added to the list or dropped from it.
  EXPECT_EQ(found.size(), 19u);
  EXPECT_EQ(::access((dist / "setup").c_str(), X_OK), 0);

  struct Program {
    fs::path path;
    const char* usage;
  };
  const Program programs[] = {{dist / "res" / "Kestra.exe", "usage: Uvo"}, {dist / "res" / "setup.exe", "usage: setup"}};
  for (const Program& program : programs) {
    const suite::ChildResult result = suite::RunChild(program.path, Help());
    EXPECT_EQ(result.exitCode, 0) << program.path;
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // output begins with the usage line.
    EXPECT_EQ(result.out.rfind(program.usage, 0), 0u) << result.out;
  }
}

TEST(SetupPrograms, AnswerHelpAndTheWizardAsksForADisplay) {
  for (const char* name : {"setup", "ocxreg", "regsvr32"}) {
    const suite::ChildResult result = suite::RunChild(name, Help());
    EXPECT_EQ(result.exitCode, 0) << name;
    EXPECT_EQ(result.out.rfind(std::string("usage: ") + name, 0), 0u) << result.out;
  }
  // Without a display the wizard must end with an error message and exit code 1, though --help
  // above works in the same surroundings.
  const suite::ChildResult headless = suite::RunChild("setup");  // offscreen, as children start
  EXPECT_EQ(headless.exitCode, 1);
  EXPECT_NE(headless.err.find("needs a display"), std::string::npos) << headless.err;
}

}  // namespace
}  // namespace audiometer_setup
