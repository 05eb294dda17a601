// The Norvalis program as a child process on a machine of its own, with a test engine as the other
// PC over the socket cable: they pair, a killed program is noticed and a new one pairs again, a
// stop signal ends it cleanly, and a second start on its machine hands over and ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "window_peer.h"
#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace norvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet reads as empty text, which lets WaitForLine keep polling until
// the child has created it.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until `file` holds the line `line` `times` times (host time, bounded).
bool WaitForLine(const fs::path& file, const std::string& line, int times = 1) {
  return testing::Eventually([&] {
    std::istringstream lines(ReadAll(file));
    int count = 0;
    for (std::string each; std::getline(lines, each);) count += each == line;
    return count >= times;
  });
}

class ProgramTest : public ::testing::Test {
 protected:
  // Every child gets the same machine settings and cable folder and differs only in its record
  // file, so two children act as two starts on one PC.
  suite::ChildOptions Options(const fs::path& record) const {
    suite::ChildOptions options;
    options.machineSettings = settings;
    options.env["NORVALIS_CABLE"] = cable.folder().string();
    options.env["NORVALIS_TEST_RECORD"] = record.string();
    options.timeout = 120s;
    return options;
  }
  fs::path Record(const char* name) const { return pcA.folder() / name; }

  suite::TempMachine pcA{"PC-A"};
  // Initialised from pcA, so it must stay declared after it.
  fs::path settings = pcA.writeSettingsFile();
  testing::SocketCable cable;
};

// One peer stays up while two programs run in turn. The first is killed outright and the second is
// stopped with SIGTERM; the peer must report the loss both times.
TEST_F(ProgramTest, ProgramAndEnginePairAndEachEndOfTheProgramIsNoticed) {
  testing::ServingPeer serving(cable.End());
  testing::TestPc& peer = serving.pc();
  const fs::path record = Record("first.txt");
  {
    suite::ChildProcess program("Norvalis", Options(record));
    ASSERT_TRUE(peer.WaitForNote(noteStatusCleared));
    ASSERT_TRUE(WaitForLine(record, "note 6")) << ReadAll(record);
    EXPECT_TRUE(WaitForLine(record, "note 3"));
    ::kill(program.pid(), SIGKILL);
    // A child ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(program.wait().exitCode, 128 + SIGKILL);
    EXPECT_TRUE(peer.WaitForNote(notePeerLost));
  }
  // A fresh record file ensures that a "note 6" found in it comes from the second program.
  const fs::path again = Record("again.txt");
  suite::ChildProcess program("Norvalis", Options(again));
  // The peer's notes add up over both runs, so the second pairing is the second such note; waiting
  // for one would succeed at once on the old note.
  ASSERT_TRUE(peer.WaitForNote(noteStatusCleared, 2));
  ASSERT_TRUE(WaitForLine(again, "note 6")) << ReadAll(again);
  const auto stopped = std::chrono::steady_clock::now();
  ::kill(program.pid(), SIGTERM);
  const suite::ChildResult result = program.wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The 20 seconds are far below the child's 120-second timeout, so a program that ignored the
  // signal could not pass by being timed out.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 20s);
  EXPECT_TRUE(WaitForLine(again, "exit 0"));
  EXPECT_TRUE(peer.WaitForNote(notePeerLost, 2));
}

TEST_F(ProgramTest, ASecondStartOnTheSameMachineHandsOverAndEnds) {
  const fs::path first = Record("first.txt");
  suite::ChildProcess program("Norvalis", Options(first));
  // The second start must find the first one running, so the test waits for its start record
  // before going on.
  ASSERT_TRUE(WaitForLine(first, "start PC-A")) << ReadAll(first);
  const fs::path second = Record("second.txt");
  // Blocks until the second program has ended, so its record is complete when read below.
  const suite::ChildResult result = suite::RunChild("Norvalis", Options(second));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string shown = ReadAll(second);
  EXPECT_NE(shown.find("dialog unscripted message box \"Host Bridge Norvalis\": Norvalis is running"), std::string::npos)
      << shown;
  // The second program must end before it records a start of its own; the first shows that it was
  // called up by recording "activated".
  EXPECT_EQ(shown.find("start"), std::string::npos) << shown;
  EXPECT_TRUE(WaitForLine(first, "activated")) << ReadAll(first);
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait().exitCode, 0);
}

// Help exits with 0 and prints the usage to standard output, while an unknown option exits with 2.
// Neither run is given a machine, a cable or a record file.
TEST(ProgramHelp, HelpDescribesTheProgram) {
  suite::ChildOptions help;
  help.args = {"--help"};
  const suite::ChildResult result = suite::RunChild("Norvalis", help);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("usage: Norvalis"), std::string::npos);
  suite::ChildOptions bogus;
  bogus.args = {"--bogus"};
  const suite::ChildResult wrong = suite::RunChild("Norvalis", bogus);
  EXPECT_EQ(wrong.exitCode, 2);
}

}  // namespace
}  // namespace norvalis
