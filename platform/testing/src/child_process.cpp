/*
 * Starts a program with its output sent into two pipes, collects both on reader threads, and ends
 * it by a fixed deadline. The constructor prepares arguments and environment, spawns the child as
 * leader of its own process group, and starts the readers; wait() watches for the end, kills the
 * group, reaps the child and joins the readers before it touches their text. The readers and
 * wait() share one deadline, set just after the start. The order of kill, reap and join matters:
 * the group id stays reserved until the reap, and the readers finish early only once nobody holds
 * the pipes.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

extern char** environ;

namespace suite {
namespace fs = std::filesystem;
namespace {

// Reads `fd` to its end into `text`, then closes it. A program the child started may hold the
// pipe after the child ended; reading stops at `deadline` all the same, and `cut` tells.
void drain(int fd, std::string& text, std::chrono::steady_clock::time_point deadline, bool& cut) {
  char buffer[4096];
  for (;;) {
    // Worked out anew for each turn, so a program that keeps writing a little cannot push the
    // deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // Clamped at 0 because a negative time makes poll wait without end.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (polled == 0) {
      cut = true;
      break;
    }
    if (polled < 0 && errno == EINTR) continue;
    // When the last writer has closed the pipe, poll also returns and this read gives 0, which
    // ends the loop.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
}

// Later entries replace earlier ones in the map, so the order is the precedence: the parent's
// environment, the offscreen platform, the machine file, then options.env. A QT_QPA_PLATFORM from
// the parent is thus replaced, and only options.env can choose another.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  env["QT_QPA_PLATFORM"] = "offscreen";
  if (!options.machineSettings.empty()) env["SUITE_MACHINE"] = fs::absolute(options.machineSettings).string();
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// null at the end is how the spawn call finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
int statusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits until `pid` has ended or `deadline` passed; true when it ended. The child is left
// unreaped, so its process group id stays its own until the caller reaps it.
bool endedBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // A process descriptor becomes readable when the process ends, so the wait below can sleep.
  // Where it cannot be had, the loop looks every 2 ms instead.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later. With WNOHANG a running child also gives 0, so
    // only si_pid, cleared before each call, tells that it ended.
    const int result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // An error other than an interruption counts as ended, since there is no child left to wait
    // for.
    if ((result == 0 && info.si_pid == pid) || (result < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // Tested after the look at the child, so one that ended just in time is not reported as late.
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd ready{pidfd, POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      ::usleep(2000);  // no process descriptors on this kernel
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

fs::path BinDir() { return SUITE_BIN_DIR; }

fs::path ProgramPath(const std::string& name) { return BinDir() / name; }

ChildProcess::ChildProcess(const fs::path& program, ChildOptions options)
    : name_(program.filename().string()), options_(std::move(options)) {
  // A bare name is looked up in BinDir(); one with a folder, even "./tool", is used as it is.
  const fs::path path = program.has_parent_path() ? program : ProgramPath(program.string());
  std::vector<std::string> argvText{path.string()};
  argvText.insert(argvText.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> envText = childEnvironment(options_);
  auto argv = pointers(argvText);
  auto envp = pointers(envText);

  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile, which would
  // hold the pipe open. The child gets its ends as 1 and 2, whose copies do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe for " << name_;
    return;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ADD_FAILURE() << "cannot make a pipe for " << name_;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input finds the end at once instead of waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options_.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options_.workingDirectory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, so a kill takes all of it
  posix_spawnattr_setpgroup(&attributes, 0);

  const int error = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  // The parent's write ends are closed here as well; while it held them, the readers would see no
  // end of the output before the deadline.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (error != 0) {
    // After a failed spawn the id has no defined value; -1 makes started() false and keeps wait()
    // and the destructor from acting on it.
    pid_ = -1;
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(error);
    return;
  }
  deadline_ = std::chrono::steady_clock::now() + options_.timeout;
  // Reading starts at once, since a child that fills a pipe nobody reads would block and never
  // end.
  outReader_ = std::thread(drain, outPipe[0], std::ref(out_), deadline_, std::ref(outCut_));
  errReader_ = std::thread(drain, errPipe[0], std::ref(err_), deadline_, std::ref(errCut_));
}

// The kill comes first so that the readers need not wait for the deadline. They write into members
// of this object, so they must be joined before it goes.
ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill();
    reap(pid_);
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ChildProcess::kill() {
  // The group id equals the child's id, and the minus sign addresses the whole group. Without the
  // test, a pid_ of -1 would turn into a signal to process 1.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

ChildResult ChildProcess::wait() {
  // A second call gets the stored result; a child that never started gives exit code -1.
  if (pid_ <= 0 || reaped_) return result_;
  if (!endedBy(pid_, deadline_)) {
    result_.timedOut = true;
    ADD_FAILURE() << name_ << " did not end within " << options_.timeout.count() << " ms and was killed";
  }
  // Also whatever the child left running in its group, which would hold the pipes open.
  kill();
  // Reaped only after the kill, because until then the group id cannot pass to other processes. A
  // child that had already ended keeps its own exit status.
  const int status = reap(pid_);
  reaped_ = true;
  // The text and the cut flags belong to the readers until both are joined.
  outReader_.join();
  errReader_.join();
  if ((outCut_ || errCut_) && !result_.timedOut)
    ADD_FAILURE() << "a program " << name_ << " started still held its output open after " << options_.timeout.count()
                  << " ms";
  result_.exitCode = statusCode(status);
  result_.out = std::move(out_);
  result_.err = std::move(err_);
  return result_;
}

ChildResult RunChild(const fs::path& program, ChildOptions options) {
  ChildProcess child(program, std::move(options));
  return child.wait();
}

}  // namespace suite
