// ShellExecuteA: recorded on test machines; otherwise the opener gets the host path as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/eventually.h"
#include "testing/temp_machine.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

class Shell : public ::testing::Test {
 protected:
  Shell() {
    win32::clearRecordedShellCalls();
    std::ofstream(temp.driveC() / "report.pdf") << "pdf";
  }
  suite::TempMachine temp{"SHELLPC"};
  win32::MachineScope scope{temp.machine()};
};

std::intptr_t code(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }

TEST_F(Shell, CallsOnARecordingMachineAreRecordedNotRun) {
  EXPECT_GT(code(ShellExecuteA(nullptr, "print", "C:\\report.pdf", nullptr, "C:\\WINDOWS", SW_HIDE)), 32);
  EXPECT_GT(code(ShellExecuteA(nullptr, "open", "c:/REPORT.pdf", "vcf132.ocx", nullptr, SW_SHOW)), 32);
  EXPECT_GT(code(ShellExecuteA(nullptr, nullptr, "C:\\report.pdf", nullptr, nullptr, SW_SHOWNORMAL)), 32);
  const auto calls = win32::recordedShellCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].machine, "SHELLPC");
  EXPECT_EQ(calls[0].operation, "print");
  EXPECT_EQ(calls[0].file, "C:\\report.pdf");
  EXPECT_EQ(calls[0].directory, "C:\\WINDOWS");
  EXPECT_EQ(calls[1].operation, "open");
  EXPECT_EQ(calls[1].file, "c:/REPORT.pdf");
  EXPECT_EQ(calls[1].parameters, "vcf132.ocx");
  EXPECT_EQ(calls[2].operation, "open") << "no verb means open";
}

TEST_F(Shell, FailuresReturnShellErrorNumbersAndRecordNothing) {
  struct Case {
    LPCSTR operation, file;
    std::intptr_t expected;
  };
  const Case cases[] = {
      {"open", "C:\\missing.pdf", 2},
      {"open", nullptr, 2},
      {"open", "Q:\\report.pdf", 3},
      {"explore", "C:\\report.pdf", 31},
  };
  for (const auto& c : cases)
    EXPECT_EQ(code(ShellExecuteA(nullptr, c.operation, c.file, nullptr, nullptr, SW_SHOW)), c.expected)
        << (c.file ? c.file : "null");
  EXPECT_TRUE(win32::recordedShellCalls().empty());
}

// On a machine that does not record, the opener found on PATH gets the document's host path as its
// only argument, however the name looks.
TEST(ShellOpener, OpenerGetsTheHostPathAsOneArgument) {
  suite::TempMachine temp;
  win32::MachineSettings settings = temp.machine().settings();
  settings.recordShellCalls = false;
  win32::Machine live(settings);
  win32::MachineScope scope(live);

  const fs::path bin = temp.driveC() / "bin";
  const fs::path log = temp.driveC() / "argv.txt";
  fs::create_directories(bin);
  for (const char* opener : {"xdg-open", "lp"}) {
    std::ofstream(bin / opener) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string()
                                << ".tmp' && mv '" << log.string() << ".tmp' '" << log.string() << "'\n";
    fs::permissions(bin / opener, fs::perms::owner_all);
  }
  const std::string oddName = "a;b $(touch x) `y`.txt";
  std::ofstream(temp.driveC() / oddName) << "text";
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  for (const char* verb : {"open", "print"}) {
    fs::remove(log);
    EXPECT_GT(code(ShellExecuteA(nullptr, verb, ("C:\\" + oddName).c_str(), "ignored", nullptr, SW_SHOW)), 32);
    // The opener runs by itself; wait a bounded while for its report.
    EXPECT_TRUE(suite::Eventually([&] { return fs::exists(log); })) << verb;
    std::ifstream in(log);
    std::string program, argument, extra;
    std::getline(in, program);
    std::getline(in, argument);
    EXPECT_EQ(fs::path(program).filename(), verb == std::string("open") ? "xdg-open" : "lp");
    EXPECT_EQ(argument, (temp.driveC() / oddName).string()) << verb;
    EXPECT_FALSE(std::getline(in, extra)) << verb << ": one argument only";
  }
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
  EXPECT_TRUE(win32::recordedShellCalls().empty());
}

}  // namespace
