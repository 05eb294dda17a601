// Programs of a machine's system folder. A Windows installation keeps programs such as its
// registration program there; a machine lists the suite program that stands for one with a small
// marker file under the Windows name ("regsvr32.exe"). ShellExecuteA "open" on a marker starts the
// program it names, which is looked for beside the running program; every other file still goes to
// the desktop's opener.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32 {

// Writes (or replaces) the marker at `windowsPath` naming the suite program `program` (letters,
// digits, '-' and '_'). FALSE with the Win32 error when the name is not such a name
// (ERROR_INVALID_NAME) or the file cannot be written.
BOOL MarkSystemProgram(std::string_view windowsPath, std::string_view program);

// The suite program a marker at `hostPath` names; nothing for a file that is no marker (any other
// content, a link, a folder, a device).
std::optional<std::string> MarkedProgram(const std::filesystem::path& hostPath);

// Where the suite's programs are found: the folder of the running program.
std::filesystem::path SuiteProgramFolder();

// The words of a command line's parameters: blanks separate, double quotes group (and are dropped).
std::vector<std::string> SplitParameters(std::string_view parameters);

}  // namespace win32
