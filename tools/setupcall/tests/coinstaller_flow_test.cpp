// The co-installer end to end through the front end, each step its own process: the cable's driver
// update from the sample package stages the package and records the detector's start, and the
// uninstall takes the staging folder away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;

class CoInstallerFlowTest : public ::testing::Test {
 protected:
  ~CoInstallerFlowTest() override { suite::RemoveTree(folder); }

  suite::ChildResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--system", folder.string()});
    suite::ChildOptions options;
    options.args = std::move(args);
    auto result = suite::RunChild(SETUPCALL, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }
  std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path folder = fs::temp_directory_path() / ("setupcall-coinstaller-" + std::to_string(::getpid()));
};

TEST_F(CoInstallerFlowTest, TheDriverUpdateStagesThePackageAndTheUninstallTakesItAway) {
  run({"init"});
  run({"plug"});
  fs::copy(fs::path(SETUPCALL_PACKAGE), folder / "C" / "Package");
  const fs::path staging = folder / "C" / "WINDOWS" / "TEMP" / "norvalis";
  fs::create_directories(staging);  // as the package's INF makes it

  const auto update = run({"HrUpdateUsbPnp", "C:\\Package\\nvkusb.inf"});
  EXPECT_EQ(update.out.substr(0, update.out.find('\n')), "HrUpdateUsbPnp(\"C:\\Package\\nvkusb.inf\") = 1");
  for (const char* name : {"nvkusb.cat", "nvkusb.sys", "nvdetect.exe"}) {
    EXPECT_EQ(read(staging / name), read(fs::path(SETUPCALL_PACKAGE) / name)) << name;
    EXPECT_NE(update.out.find(std::string("+ file C:\\WINDOWS\\TEMP\\norvalis\\") + name), std::string::npos)
        << update.out;
  }
  EXPECT_NE(update.out.find("+ registry HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3D91&PID_0C47\\5&0&0&1 : "
                            "Service = nvkusb"),
            std::string::npos)
      << update.out;
  EXPECT_NE(update.out.find("+ started \"C:\\WINDOWS\\temp\\norvalis\\nvdetect.exe\" show 1"), std::string::npos)
      << update.out;

  run({"UninstInitialize"});
  EXPECT_FALSE(fs::exists(staging));
}

}  // namespace
