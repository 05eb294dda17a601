/*
 * Starts programs from a command line and remembers what was started. WinExec splits the line,
 * resolves the first word to a host file and then takes one of two ways: a marked program goes to
 * ShellExecuteA, while another regular file is not run but noted as a line in the machine's
 * records. StartedPrograms reads those lines back.
 */
#include "winsys/launcher.h"

#include <filesystem>

#include "machine_records.h"
#include "win32/paths.h"
#include "win32/shell.h"
#include "win32/sync.h"
#include "win32/system_programs.h"

namespace {

constexpr UINT kStarted = 33;
constexpr UINT ERROR_BAD_FORMAT = 11;

constexpr const char* kStartedFile = "started-programs.txt";

}  // namespace

namespace winsys {

std::vector<std::string> StartedPrograms() { return detail::MachineRecords(kStartedFile); }

}  // namespace winsys

extern "C" {

UINT WinExec(LPCSTR commandLine, UINT show) {
  const auto words = win32::SplitParameters(commandLine ? commandLine : "");
  if (words.empty()) return ERROR_BAD_FORMAT;
  const auto program = win32::NormalizePath(words.front());
  const auto host = program ? win32::ResolvePath(*program) : std::nullopt;
  std::error_code error;
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*host, error))) return ERROR_FILE_NOT_FOUND;
  std::string arguments;
  // Each argument gets its own quotes again, so a word with a space, such as "a b", stays one
  // argument.
  for (std::size_t i = 1; i < words.size(); ++i) arguments += (i > 1 ? " " : "") + ("\"" + words[i] + "\"");
  if (win32::MarkedProgram(*host)) {
    HINSTANCE result = ShellExecuteA(nullptr, "open", program->c_str(), arguments.c_str(), nullptr, static_cast<int>(show));
    const auto code = reinterpret_cast<std::uintptr_t>(result);
    // ShellExecuteA signals success by a value above 32, so 42 becomes 33, while an error such as
    // 2 passes through.
    return code > 32 ? kStarted : static_cast<UINT>(code);
  }
  winsys::detail::AppendMachineRecord(kStartedFile, "\"" + *program + "\"" + (arguments.empty() ? "" : " " + arguments) + " show " + std::to_string(show));
  return kStarted;
}

}  // extern "C"
