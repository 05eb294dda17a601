// Two Orvex programs, PC A and PC B, as two processes on one cable, followed through their test
// records; a second start on PC A hands over to the first; bad options and settings stop a start.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/child_process.h"
#include "testing/eventually.h"
#include "testing/temp_machine.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// A file that does not exist yet reads as empty text, which lets a caller poll for a record before
// the program has created it.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Matches whole lines only. The newline put in front lets the first line match, and the one
// required behind it rejects a line still being written or a longer one, such as "exit 01" for
// "exit 0".
bool HasLine(const fs::path& record, const std::string& line) {
  return ("\n" + ReadFile(record)).find("\n" + line + "\n") != std::string::npos;
}

// Waits (host time, bounded) until the record holds `line`.
bool WaitForLine(const fs::path& record, const std::string& line) {
  return suite::Eventually([&] { return HasLine(record, line); });
}

// Gives each PC a folder of its own below root_, holding its drive C:, its data folder and its
// machine.ini. The two share only the cables folder, and that is what connects them.
class TwoProgramsTest : public ::testing::Test {
 protected:
  TwoProgramsTest() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/orvexXXXXXX";  // short: the cable's sockets live below it
    root_ = ::mkdtemp(pattern);
    for (const char* pc : {"a", "b"}) {
      const fs::path home = root_ / pc;
      fs::create_directories(home / "c");
      fs::create_directories(home / "data");
      // The temporary stream closes at the end of the statement, so the file is complete before a
      // child process can read it.
      std::ofstream(home / "machine.ini") << "[machine]\nname=PC-" << pc << "\nclock_scale=0.01\n[drives]\nC="
                                          << (home / "c").string() << "\n[data]\nfolder="
                                          << (home / "data").string() << "\n";
      // Both PCs name the same folder here; with different ones they would never see each other.
      std::ofstream(home / "data" / "cable.ini") << "folder=" << (root_ / "cables").string() << "\n";
    }
  }
  ~TwoProgramsTest() override { suite::RemoveTree(root_); }

  // Two starts with the same `pc` are two starts on one PC. Each needs a record name of its own so
  // that their lines stay apart.
  suite::ChildOptions OptionsFor(const char* pc, const fs::path& record) {
    suite::ChildOptions options;
    options.args = {"--test-record", record.string()};
    options.machineSettings = root_ / pc / "machine.ini";
    return options;
  }
  fs::path Record(const char* name) const { return root_ / name; }

  fs::path root_;
};

TEST_F(TwoProgramsTest, BothBindSeeEachOtherHandOverASecondStartAndEndCleanly) {
  suite::ChildProcess a("Orvex", OptionsFor("a", Record("a.txt")));
  suite::ChildProcess b("Orvex", OptionsFor("b", Record("b.txt")));

  // Both programs must be up and see each other before the second start, which needs a running
  // first program to hand over to.
  for (const char* record : {"a.txt", "b.txt"}) {
    EXPECT_TRUE(WaitForLine(Record(record), "bind PIPEDEV-1 1")) << record;
    EXPECT_TRUE(WaitForLine(Record(record), "state cable=1 peer=1")) << ReadFile(Record(record));
  }

  // RunChild returns once the second program has ended, so its record can be checked without
  // waiting. The first is still running, so its "activated" line has to be waited for.
  const suite::ChildResult second = suite::RunChild("Orvex", OptionsFor("a", Record("a2.txt")));
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(HasLine(Record("a2.txt"), "handover Orvex"));
  EXPECT_FALSE(HasLine(Record("a2.txt"), "bind PIPEDEV-1 1"));
  EXPECT_TRUE(WaitForLine(Record("a.txt"), "activated Orvex"));

  ::kill(a.pid(), SIGTERM);
  // Waiting for the process first means that its record is final when "exit 0" is looked up.
  const suite::ChildResult endA = a.wait();
  EXPECT_EQ(endA.exitCode, 0) << endA.err;
  EXPECT_TRUE(HasLine(Record("a.txt"), "exit 0"));
  EXPECT_TRUE(WaitForLine(Record("b.txt"), "state cable=1 peer=0")) << ReadFile(Record("b.txt"));

  ::kill(b.pid(), SIGTERM);
  const suite::ChildResult endB = b.wait();
  EXPECT_EQ(endB.exitCode, 0) << endB.err;
  EXPECT_TRUE(HasLine(Record("b.txt"), "exit 0"));
}

TEST_F(TwoProgramsTest, StartTakesTheTitleRemovesPrintCopiesAndExitSavesTheSettings) {
  const fs::path c = root_ / "a" / "c";
  fs::create_directories(c / "Program Files" / "Orvex");
  std::ofstream(c / "Program Files" / "Orvex" / "KVRMX.ini") << "[Application]\r\nTitle=Bar Twenty-Five\r\n";
  const fs::path copies = c / "WINDOWS" / "temp" / "prnt_tmp";
  fs::create_directories(copies / "sub");
  fs::create_directories(c / "outside");
  std::ofstream(copies / "sub" / "copy.txt") << "copy";
  std::ofstream(c / "outside" / "keep.txt") << "keep";
  // The link leads out of the folder that gets removed. The program must delete the link itself
  // and not follow it, or keep.txt would be lost.
  fs::create_directory_symlink(c / "outside", copies / "link");

  suite::ChildProcess a("Orvex", OptionsFor("a", Record("a.txt")));
  ASSERT_TRUE(WaitForLine(Record("a.txt"), "start Bar Twenty-Five")) << ReadFile(Record("a.txt"));
  // Checked without a wait, so the copies must be gone by the time the program writes its start
  // line.
  EXPECT_FALSE(fs::exists(fs::symlink_status(copies)));
  EXPECT_TRUE(fs::exists(c / "outside" / "keep.txt"));

  ::kill(a.pid(), SIGTERM);
  const suite::ChildResult end = a.wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  const std::string record = ReadFile(Record("a.txt"));
  // Stricter than HasLine: "exit 0" has to be the very last line.
  EXPECT_TRUE(record.ends_with("exit 0\n")) << record;
  // Not the file the title came from: that one lies in Program Files\Orvex, while the settings are
  // saved under WINDOWS with the same name.
  const std::string settings = ReadFile(c / "WINDOWS" / "KVRMX.ini");
  // Each search starts where the previous key was found, so the keys must appear in this order.
  // The values belong to the keys, which keeps "System=1" from matching "SystemSuspend=0".
  std::size_t at = 0;
  for (const char* key : {"SystemSuspend=0", "ReadOnly=1", "Hidden=1", "Archive=1", "System=1"}) {
    at = settings.find(key, at);
    ASSERT_NE(at, std::string::npos) << key << " in order in:\n" << settings;
  }
}

TEST_F(TwoProgramsTest, AnUnknownOptionOrUnreadableMachineSettingsStopTheStart) {
  suite::ChildOptions unknown = OptionsFor("a", Record("x.txt"));
  // This replaces the record option too, so the check for x.txt at the end concerns only the
  // second run, which does name that record.
  unknown.args = {"--frobnicate"};
  const suite::ChildResult withOption = suite::RunChild("Orvex", unknown);
  EXPECT_NE(withOption.exitCode, 0);
  EXPECT_NE(withOption.err.find("usage: Orvex"), std::string::npos) << withOption.err;

  std::ofstream(root_ / "bad.ini") << "[machine]\nclock_scale=fast\n";
  suite::ChildOptions bad = OptionsFor("a", Record("x.txt"));
  bad.machineSettings = root_ / "bad.ini";
  const suite::ChildResult withBadSettings = suite::RunChild("Orvex", bad);
  EXPECT_NE(withBadSettings.exitCode, 0);
  EXPECT_NE(withBadSettings.err.find("bad.ini:2"), std::string::npos) << withBadSettings.err;
  EXPECT_FALSE(fs::exists(Record("x.txt")));
}

}  // namespace
}  // namespace orvex
