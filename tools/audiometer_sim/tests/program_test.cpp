// The audiometer-sim program as a person runs it: a second process on the other end of the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "demonstration_dump.h"
#include "line_client.h"
#include "serial/port_map.h"
#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

using namespace std::chrono_literals;

// The program started with its standard output on a pipe that the test reads line by line.
class LiveProgram {
 public:
  // A failed pipe leaves both members at -1, which the destructor skips.
  explicit LiveProgram(std::vector<std::string> arguments) {
    int pipeEnds[2];
    // Close-on-exec keeps the two pipe ends themselves out of the child; the copy that dup2 puts
    // on its standard output does not inherit the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const std::string program = suite::ProgramPath("audiometer-sim").string();
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    // argv points into the strings of arguments, so the program name has to be inserted before
    // this loop and the vector left alone until the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the test held a write end too, reading would never report the end of output after the
    // program has gone.
    close(pipeEnds[1]);
    out_ = pipeEnds[0];
  }
  ~LiveProgram() {
    // Also covers a test that leaves early on a failed assertion: the program is killed and
    // reaped, so it neither keeps running nor stays behind as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next whole line of output, or "" when none came within a few seconds.
  std::string line() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      // One read may bring several lines, so the buffer is emptied line by line before the pipe is
      // asked again.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      pollfd entry{out_, POLLIN, 0};
      // The short poll of 100 ms lets the loop look at the deadline even when the program prints
      // nothing.
      if (std::chrono::steady_clock::now() > deadline || poll(&entry, 1, 100) < 0) return {};
      char chunk[512];
      // A hang-up is read as well, since output may still be in the pipe; the read that then
      // returns 0 ends the wait with "".
      if (entry.revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }

  // Stops the program as Ctrl+C would; its exit code.
  int interrupt() {
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The process is reaped and its number may be given to another one, so the destructor must not
    // signal it.
    pid_ = -1;
    // Death by a signal becomes 128 plus its number, as in a shell: an unhandled SIGINT gives 130.
    // An expected 0 therefore proves that the program caught the signal and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

suite::ChildOptions WithArguments(std::vector<std::string> arguments) {
  suite::ChildOptions options;
  options.args = std::move(arguments);
  return options;
}

class ProgramTest : public suite::MachineTest {};

TEST_F(ProgramTest, PrintsItsTerminalAndMappingLineThenServesTwoDownloadsInARow) {
  LiveProgram simulator({"--port", "COM2"});
  std::string mapping;
  // Skips what is printed before the mapping; an empty result, after a timeout or at the end of
  // output, stops the search.
  for (std::string text = simulator.line(); !text.empty(); text = simulator.line())
    if (text.rfind("SUITE_COM2=", 0) == 0) {
      mapping = text;
      break;
    }
  ASSERT_FALSE(mapping.empty()) << "no mapping line";
  const std::string device = mapping.substr(mapping.find('=') + 1);
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  // Request opens the port by its COM name, so the mapping has to be in place first.
  serial::MapPort(2, device);

  const auto dump = audiometer_sim::DemonstrationDump();
  const std::vector<std::uint8_t> expected(dump.begin(), dump.end());
  EXPECT_EQ(Request("COM2"), expected);
  EXPECT_EQ(simulator.line(), "audiometer-sim: request 1 answered");
  EXPECT_EQ(Request("COM2"), expected);
  EXPECT_EQ(simulator.line(), "audiometer-sim: request 2 answered");

  EXPECT_EQ(simulator.interrupt(), 0);
}

TEST_F(ProgramTest, HelpAndWrongOptions) {
  const auto help = suite::RunChild("audiometer-sim", WithArguments({"--help"}));
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--mode"), std::string::npos);
  EXPECT_TRUE(help.out.ends_with("\n"));

  // One line, that tells where the options are.
  const auto unknown = suite::RunChild("audiometer-sim", WithArguments({"--loud"}));
  EXPECT_NE(unknown.exitCode, 0);
  EXPECT_EQ(unknown.err, "audiometer-sim: unknown option '--loud'; audiometer-sim --help lists the options.\n");

  // The temporary stream is closed at the end of this statement, so the four bytes are on disk
  // before the child reads them.
  std::ofstream(pc.folder() / "small.bin", std::ios::binary) << "tiny";
  const auto small = suite::RunChild("audiometer-sim", WithArguments({"--dump", (pc.folder() / "small.bin").string()}));
  EXPECT_NE(small.exitCode, 0);
  EXPECT_NE(small.err.find("holds 4 bytes"), std::string::npos) << small.err;
}

}  // namespace
