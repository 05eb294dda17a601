// setupcall as a user meets it, each step its own process on a system folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own system folder, and that folder is the only thing its steps share, so the
// order of the runs within a test is part of what it checks.
class SetupCallTest : public ::testing::Test {
 protected:
  // A failed ASSERT only returns from the test body, so the folder is removed in that case too.
  ~SetupCallTest() override { suite::RemoveTree(folder); }

  // Leaves the exit code to the test, because some tests expect a failure; call() is the variant
  // that insists on 0.
  suite::ChildResult run(std::vector<std::string> args) {
    // The system option goes in front of whatever the test passes, so {"show"} becomes --system
    // <folder> show, and an --answer still stands before its export.
    args.insert(args.begin(), {"--system", folder.string()});
    suite::ChildOptions options;
    options.args = std::move(args);
    return suite::RunChild(SETUPCALL, options);
  }
  // The first line of a call's output: "Export(...) = result".
  std::string call(std::vector<std::string> args) {
    auto result = run(std::move(args));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Output without a line break comes back whole, since find then gives npos.
    return result.out.substr(0, result.out.find('\n'));
  }
  // What the system holds, files without their sizes.
  std::vector<std::string> shown() {
    std::vector<std::string> lines;
    std::istringstream in(run({"show"}).out);
    // A file line is cut before " (", so two snapshots agree when only a file's size differs;
    // other lines stay whole, so a changed registry value counts as a difference.
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.rfind("file ", 0) == 0 ? line.substr(0, line.find(" (")) : line);
    return lines;
  }

  // The process id separates test processes running at once, and the test name separates tests
  // within one process. GoogleTest has already set the current test when it constructs the
  // fixture, so the name is available here.
  fs::path folder = fs::temp_directory_path() / ("setupcall-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SetupCallTest, HelpListsTheExportsAndCommands) {
  // Bypasses run() so that no --system is passed: help has to work without a system folder.
  suite::ChildOptions options;
  options.args = {"--help"};
  auto result = suite::RunChild(SETUPCALL, options);
  EXPECT_EQ(result.exitCode, 0);
  for (const char* word : {"HrInstallNetAdapter", "UninstUnInitialize", "LibMain", "init", "plug", "show"})
    EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

TEST_F(SetupCallTest, AMistakeGivesOneLineAndChangesNothing) {
  // No init has run yet, so the call must fail, and it must not create the folder on the way.
  auto missing = run({"HrGetAdapterCount"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_EQ(run({"init"}).exitCode, 0);
  const auto before = shown();
  // An unknown export, an export without its argument, and an answer under an unknown name. The
  // first entry spells out its type because the bare braces after it cannot fix the list's element
  // type.
  for (std::vector<std::string> wrong : {std::vector<std::string>{"HrNoSuchExport"}, {"HrInstallNetAdapter"},
                                         {"--answer", "NOSUCH=1", "HrSelectAdapter"}}) {
    auto result = run(wrong);
    EXPECT_NE(result.exitCode, 0) << wrong.front();
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(shown(), before);
}

TEST_F(SetupCallTest, TheAdaptersDriverComesFromTheFolderThePersonPicks) {
  ASSERT_EQ(run({"init"}).exitCode, 0);
  // Has to follow init, because fs::copy creates Package but not its parent C.
  fs::copy(fs::path(SETUPCALL_PACKAGE), folder / "C" / "Package");
  // A dialog without an answer ends like one answered "cancel": the export returns 0. Neither
  // attempt may keep the third from succeeding on the same system.
  auto unanswered = run({"HrInstallNetAdapter", "NetBulk"});
  EXPECT_EQ(unanswered.out.substr(0, unanswered.out.find('\n')), "HrInstallNetAdapter(\"NetBulk\") = 0");
  EXPECT_NE(unanswered.out.find("dialog cancelled"), std::string::npos) << unanswered.out;
  EXPECT_EQ(call({"--answer", "OEM=cancel", "HrInstallNetAdapter", "NetBulk"}), "HrInstallNetAdapter(\"NetBulk\") = 0");
  auto picked = run({"--answer", "OEM=C:\\Package", "HrInstallNetAdapter", "NetBulk"});
  EXPECT_EQ(picked.out.substr(0, picked.out.find('\n')), "HrInstallNetAdapter(\"NetBulk\") = 1");
  EXPECT_NE(picked.out.find("Service = netbulk"), std::string::npos) << picked.out;
}

TEST_F(SetupCallTest, InstallingAndUninstallingLeavesOnlyWhatTheUninstallKeeps) {
  ASSERT_EQ(run({"init"}).exitCode, 0);
  EXPECT_EQ(call({"HrGetAdapterCount"}), "HrGetAdapterCount() = 2");
  // Taken before the package is copied in, so the package's own files turn up as additions and are
  // filtered out below.
  const auto start = shown();
  fs::copy(fs::path(SETUPCALL_PACKAGE), folder / "C" / "Package");

  // With the INF files copied first, HrInstallNetAdapter returns 1 without an OEM answer, which it
  // does not do in the test above.
  EXPECT_EQ(call({"HrCopyInfOem", "C:\\Package", "netbulk.inf"}), "HrCopyInfOem(\"C:\\Package\", \"netbulk.inf\") = 1");
  EXPECT_EQ(call({"HrCopyInfOem", "C:\\Package", "norvrout.inf"}), "HrCopyInfOem(\"C:\\Package\", \"norvrout.inf\") = 1");
  EXPECT_EQ(call({"HrInstallNetAdapter", "NetBulk"}), "HrInstallNetAdapter(\"NetBulk\") = 1");
  EXPECT_EQ(call({"HrInstallNetComponent", "pathrelay", "1"}), "HrInstallNetComponent(\"pathrelay\", \"1\") = 1");
  EXPECT_EQ(call({"HrBindProtocolByIndex", "pathrelay", "-1"}), "HrBindProtocolByIndex(\"pathrelay\", \"-1\") = 1");
  ASSERT_EQ(run({"plug"}).exitCode, 0);
  EXPECT_EQ(call({"HrUpdateUsbPnp", "C:\\Package\\nvkusb.inf"}), "HrUpdateUsbPnp(\"C:\\Package\\nvkusb.inf\") = 1");
  EXPECT_EQ(call({"--answer", "NETSELECT_DIALOG=1", "HrSelectAdapter"}), "HrSelectAdapter() = 1");

  EXPECT_EQ(call({"UninstInitialize"}), "UninstInitialize() = 0");
  auto last = run({"--answer", "RESTART_DIALOG=checked", "UninstUnInitialize"});
  EXPECT_NE(last.out.find("+ restart ExitWindowsEx flags 0x2"), std::string::npos) << last.out;

  const auto end = shown();
  std::set<std::string> gone, left;
  // Compares in both directions. An entry whose line changed would land in both sets, so the exact
  // check on `gone` also shows that no other starting line was altered.
  for (const auto& line : start)
    if (std::find(end.begin(), end.end(), line) == end.end()) gone.insert(line);
  for (const auto& line : end)
    if (std::find(start.begin(), start.end(), line) == start.end()) left.insert(line);
  const std::string services = "registry HKLM\\SYSTEM\\CurrentControlSet\\Services\\";
  EXPECT_EQ(gone, (std::set<std::string>{"file C:\\WINDOWS\\SYSTEM\\setupres.dll"}));
  // Cutting at " : " reduces a registry line to its key, so several values of one service collapse
  // into a single entry of the set.
  std::set<std::string> kept;
  for (const auto& line : left)
    if (line.rfind("file C:\\Package", 0) != 0) kept.insert(line.substr(0, line.find(" : ")));
  // The INF files copied in and stored for the adapter and the router, the services the drivers were
  // installed with, and the restart request.
  EXPECT_EQ(kept, (std::set<std::string>{
                      "file C:\\WINDOWS\\inf\\netbulk.inf", "file C:\\WINDOWS\\inf\\norvrout.inf",
                      "file C:\\WINDOWS\\inf\\oem0.inf", "file C:\\WINDOWS\\inf\\oem0.pnf",
                      "file C:\\WINDOWS\\inf\\oem1.inf", "file C:\\WINDOWS\\inf\\oem1.pnf",
                      services + "netbulk", services + "nvkusb", services + "pathrelay",
                      "restart ExitWindowsEx flags 0x2 reason 0x0"}));
}

}  // namespace
