// Starting another program of the suite as a child process, on a machine of its own, and waiting for
// it with a bound: a child that outlives its time is killed and the test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace suite {

// The build's folder of programs.
std::filesystem::path BinDir();
// A program of the suite by target name, in BinDir().
std::filesystem::path ProgramPath(const std::string& name);

struct ChildOptions {
  std::vector<std::string> args;  // after the program name
  // The child's machine (SUITE_MACHINE); empty: the parent's environment decides.
  std::filesystem::path machineSettings;
  // Added to (or replacing in) the parent's environment. QT_QPA_PLATFORM is offscreen unless set here.
  std::map<std::string, std::string> env;
  std::filesystem::path workingDirectory;  // empty: the parent's
  std::chrono::milliseconds timeout{60'000};  // host time, from the start
};

struct ChildResult {
  int exitCode = -1;  // the exit status, or 128 + signal for a child that was killed
  bool timedOut = false;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Starts `program` (a path, or a name in BinDir()); a start that fails fails the test.
  ChildProcess(const std::filesystem::path& program, ChildOptions options = {});
  // Kills and reaps a child that was not waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits until the child ends or its time is up; then kills it and fails the test. Programs the
  // child started in a process group of their own are waited for too while they hold its output,
  // within the same time.
  ChildResult wait();

 private:
  void kill();

  std::string name_;
  ChildOptions options_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::thread outReader_;
  std::thread errReader_;
  std::string out_;
  std::string err_;
  bool outCut_ = false;
  bool errCut_ = false;
  bool reaped_ = false;
  ChildResult result_;
};

// Starts the child and waits for it.
ChildResult RunChild(const std::filesystem::path& program, ChildOptions options = {});

}  // namespace suite
