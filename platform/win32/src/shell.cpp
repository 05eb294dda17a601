// ShellExecuteA: documents are handed to the desktop's opener (or printed with lp) by argv. The
// document is only ever an argument: never a program to run, never part of a shell command. The one
// kind of file that starts a program is a marker of the machine's system folder, and what starts
// is a suite program from the running program's own folder; any other file that would run as a
// program (the deny list, or an execute bit) is refused.
#include "win32/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "handles.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/system_programs.h"

extern char** environ;

namespace win32 {
namespace {

// Results above 32 mean success; these are the shell's failure numbers.
constexpr std::intptr_t kStarted = 33;
constexpr std::intptr_t kFileNotFound = 2;
constexpr std::intptr_t kPathNotFound = 3;
constexpr std::intptr_t kAccessDenied = 5;
constexpr std::intptr_t kNoAssociation = 31;

struct Recorder {
  std::mutex mutex;
  std::vector<ShellCall> calls;
};

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

HINSTANCE result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

std::string textOr(LPCSTR text, const char* fallback) { return text ? text : fallback; }

// The file would run rather than open: its type is on the deny list, or the host lets it execute.
bool WouldRun(std::string_view windowsPath, const std::filesystem::path& host) {
  const std::string_view name = windowsPath.substr(windowsPath.find_last_of("\\/:") + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && IsRunnableFileType(name.substr(dot + 1))) return true;
  std::error_code error;
  const auto permissions = std::filesystem::status(host, error).permissions();
  using std::filesystem::perms;
  return !error && (permissions & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

struct Launch {
  std::vector<std::string> argv;     // argv[0] is the program, found on PATH unless it holds a '/'
  std::filesystem::path workingFolder;  // empty: the caller's
  std::filesystem::path machineFile;    // empty: the caller's environment as it is
};

// The caller's environment, with SUITE_MACHINE naming `machineFile` when one is given.
std::vector<std::string> LaunchEnvironment(const std::filesystem::path& machineFile) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    if (!machineFile.empty() && std::string_view(*entry).rfind("SUITE_MACHINE=", 0) == 0) continue;
    out.emplace_back(*entry);
  }
  if (!machineFile.empty()) out.push_back("SUITE_MACHINE=" + machineFile.string());
  return out;
}

// Starts the program in a process group of its own (it outlives its caller as a started Windows
// program does), reading nothing from the caller's input, and reaps it in the background; false
// when it cannot start.
bool SpawnDetached(Launch launch) {
  std::vector<std::string> env = LaunchEnvironment(launch.machineFile);
  std::vector<char*> argv, envp;
  for (auto& word : launch.argv) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!launch.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool IsFolder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The suite program that `host` stands for: a marker in the machine's system folder.
std::optional<std::string> SystemProgramAt(const std::filesystem::path& host) {
  const auto systemFolder = ResolvePath(Machine::current().settings().systemDirectory);
  if (!systemFolder || host.parent_path().lexically_normal() != systemFolder->lexically_normal()) return std::nullopt;
  return MarkedProgram(host);
}

// Starts (or, on a recording machine, records) the suite program a system-folder marker names.
HINSTANCE StartSystemProgram(const std::string& program, const std::string& file, LPCSTR parameters,
                             LPCSTR directory, int showCommand) {
  const std::filesystem::path path = SuiteProgramFolder() / program;
  if (!IsExecutableFile(path)) {
    detail::SetError(ERROR_FILE_NOT_FOUND);
    return result(kFileNotFound);
  }
  Machine& machine = Machine::current();
  const std::string folder = directory && *directory ? directory : machine.currentDirectory();
  std::filesystem::path workingFolder;
  if (!folder.empty()) {
    const auto host = ResolvePath(folder);
    if (!host || !IsFolder(*host)) {
      detail::SetError(ERROR_PATH_NOT_FOUND);
      return result(kPathNotFound);
    }
    workingFolder = *host;
  }
  if (machine.settings().recordShellCalls) {
    std::lock_guard lock(recorder().mutex);
    recorder().calls.push_back({machine.name(), "open", file, textOr(parameters, ""), textOr(directory, ""), showCommand});
    return result(kStarted);
  }
  Launch launch{{path.string()}, workingFolder, machine.settings().settingsFile};
  for (auto& word : SplitParameters(textOr(parameters, ""))) launch.argv.push_back(std::move(word));
  if (!SpawnDetached(std::move(launch))) {
    detail::SetError(ERROR_FILE_NOT_FOUND);
    return result(kFileNotFound);
  }
  return result(kStarted);
}

}  // namespace

std::vector<ShellCall> recordedShellCalls() {
  std::lock_guard lock(recorder().mutex);
  return recorder().calls;
}

void clearRecordedShellCalls() {
  std::lock_guard lock(recorder().mutex);
  recorder().calls.clear();
}

}  // namespace win32

using namespace win32;

extern "C" {

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCommand) {
  const std::string verb = textOr(operation, "open");
  if (file == nullptr || *file == '\0') {
    detail::SetError(ERROR_FILE_NOT_FOUND);
    return result(kFileNotFound);
  }
  const auto host = ResolvePath(file);
  std::error_code error;
  if (!host) return result(GetLastError() == ERROR_PATH_NOT_FOUND ? kPathNotFound : kFileNotFound);
  if (!std::filesystem::exists(*host, error)) {
    detail::SetError(ERROR_FILE_NOT_FOUND);
    return result(kFileNotFound);
  }
  if (verb == "open") {
    if (auto program = SystemProgramAt(*host)) return StartSystemProgram(*program, file, parameters, directory, showCommand);
  }
  if (WouldRun(file, *host)) {
    detail::SetError(ERROR_ACCESS_DENIED);
    return result(kAccessDenied);
  }
  if (verb != "open" && verb != "print") {
    detail::SetError(ERROR_NO_ASSOCIATION);
    return result(kNoAssociation);
  }
  Machine& machine = Machine::current();
  if (machine.settings().recordShellCalls) {
    std::lock_guard lock(recorder().mutex);
    recorder().calls.push_back({machine.name(), verb, file, textOr(parameters, ""), textOr(directory, ""), showCommand});
    return result(kStarted);
  }
  const bool started = SpawnDetached({{verb == "print" ? "lp" : "xdg-open", host->string()}, {}, {}});
  if (!started) {
    detail::SetError(ERROR_NO_ASSOCIATION);
    return result(kNoAssociation);
  }
  return result(kStarted);
}

}  // extern "C"
