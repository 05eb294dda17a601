// The program as a user meets it: a machine given by a settings file, help, a silent run, and a
// damaged registry that stops the run before anything is removed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CablecleanProgram : public ::testing::Test {
 protected:
  // The second argument is the clock scale; the remover's pauses run on the machine's clock.
  suite::TempMachine pc{"PC", 0.001};
  fs::path drivers = pc.driveC() / "WINDOWS" / "system32" / "drivers";

  void SetUp() override {
    fs::create_directories(drivers);
    fs::create_directories(pc.driveC() / "WINDOWS" / "inf");
    // Each file holds the driver's name, usb.inf included, so a file that survives was not spared
    // for its content.
    for (const auto& file : {drivers / "kvrmx.sys", drivers / "other.sys", pc.driveC() / "WINDOWS" / "inf" / "usb.inf"})
      std::ofstream(file) << "kvrmx.sys\n";
  }

  suite::ChildResult run(std::vector<std::string> args = {}) {
    suite::ChildOptions options;
    options.args = std::move(args);
    // The settings file tells the child process which machine to work on, so the run touches the
    // temporary one.
    options.machineSettings = pc.writeSettingsFile();
    return suite::RunChild("cableclean", options);
  }
};

TEST_F(CablecleanProgram, HelpPrintsUsageAndAnUnknownArgumentIsAnError) {
  auto help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: cableclean"), std::string::npos);
  auto wrong = run({"--force"});
  EXPECT_NE(wrong.exitCode, 0);
  EXPECT_NE(wrong.err.find("--force"), std::string::npos);
  // Both calls must end before the removal starts.
  EXPECT_TRUE(fs::exists(drivers / "kvrmx.sys"));
}

// The registry holds no device of the cable, so no INF name is found, yet the driver file still
// has to go.
TEST_F(CablecleanProgram, ARunPrintsNothingAndRemovesTheDriverFileOnly) {
  auto result = run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(drivers / "kvrmx.sys"));
  EXPECT_TRUE(fs::exists(drivers / "other.sys"));
  EXPECT_TRUE(fs::exists(pc.driveC() / "WINDOWS" / "inf" / "usb.inf"));
}

TEST_F(CablecleanProgram, ADamagedRegistryIsReportedAndNothingIsRemoved) {
  const fs::path registry = pc.settings().dataFolder / "registry.txt";
  // Replaces the machine's registry file, so that opening the registry in main throws before the
  // application object exists.
  std::ofstream(registry, std::ios::binary) << "norsuite registry 1\nkey HKLM\\broken\n";
  const std::string saved = ReadAll(registry);
  auto result = run();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  ASSERT_FALSE(result.err.empty());
  // The first line break must be the last character, which proves a single complete line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;  // one line
  EXPECT_NE(result.err.find(registry.string()), std::string::npos) << result.err;
  // The damaged file must stay byte for byte as it was, not be replaced by a fresh registry.
  EXPECT_EQ(ReadAll(registry), saved);
  EXPECT_TRUE(fs::exists(drivers / "kvrmx.sys"));
}

}  // namespace
