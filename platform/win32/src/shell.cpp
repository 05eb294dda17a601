// ShellExecuteA: documents are handed to the desktop's opener (or printed with lp) by argv. The
// document is only ever an argument: never a program to run, never part of a shell command.
#include "win32/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "handles.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"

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

// Starts `program` with `argument` and reaps it in the background; false when it cannot start.
bool spawnDetached(const char* program, const std::string& argument) {
  std::string programName(program);
  std::string argumentCopy(argument);
  char* argv[] = {programName.data(), argumentCopy.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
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

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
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
    recorder().calls.push_back({machine.name(), verb, file, textOr(parameters, ""), textOr(directory, "")});
    return result(kStarted);
  }
  const bool started = verb == "print" ? spawnDetached("lp", host->string()) : spawnDetached("xdg-open", host->string());
  if (!started) {
    detail::SetError(ERROR_NO_ASSOCIATION);
    return result(kNoAssociation);
  }
  return result(kStarted);
}

}  // extern "C"
