#include "winsys/launcher.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/shell.h"
#include "win32/sync.h"
#include "win32/system_programs.h"

namespace {

constexpr UINT kStarted = 33;
constexpr UINT ERROR_BAD_FORMAT = 11;

struct Started {
  std::mutex mutex;
  std::vector<std::string> lines;  // for a machine without a data folder
};

Started& ThisStarted() { return win32::Machine::current().local<Started>(); }

std::filesystem::path StartedFile() {
  const auto& folder = win32::Machine::current().settings().dataFolder;
  return folder.empty() ? std::filesystem::path() : folder / "started-programs.txt";
}

void Record(const std::string& line) {
  auto& started = ThisStarted();
  std::lock_guard lock(started.mutex);
  const auto file = StartedFile();
  if (file.empty()) {
    started.lines.push_back(line);
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace

namespace winsys {

std::vector<std::string> StartedPrograms() {
  auto& started = ThisStarted();
  std::lock_guard lock(started.mutex);
  const auto file = StartedFile();
  if (file.empty()) return started.lines;
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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
  for (std::size_t i = 1; i < words.size(); ++i) arguments += (i > 1 ? " " : "") + ("\"" + words[i] + "\"");
  if (win32::MarkedProgram(*host)) {
    HINSTANCE result = ShellExecuteA(nullptr, "open", program->c_str(), arguments.c_str(), nullptr, static_cast<int>(show));
    const auto code = reinterpret_cast<std::uintptr_t>(result);
    return code > 32 ? kStarted : static_cast<UINT>(code);
  }
  Record("\"" + *program + "\"" + (arguments.empty() ? "" : " " + arguments) + " show " + std::to_string(show));
  return kStarted;
}

}  // extern "C"
