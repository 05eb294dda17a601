// WinExec on a machine: the command line is split into words as Windows splits it (double quotes
// group, never a shell); the first word is the program. A program the machine's system folder lists
// (win32/system_programs.h) is started through ShellExecuteA "open"; any other existing file is
// recorded as started, never run: a line in "<data folder>/started-programs.txt" with the program's
// full Windows path, its arguments and the show flag. A missing program gives ERROR_FILE_NOT_FOUND.
#pragma once

#include <string>
#include <vector>

#include "win32/shell.h"
#include "win32/types.h"

extern "C" {
// Above 31 when started; else 0 (out of resources) or the error (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_BAD_FORMAT for an empty line).
UINT WinExec(LPCSTR commandLine, UINT show);
}

namespace winsys {
// The programs recorded as started on the calling thread's machine, oldest first:
// "\"C:\\WINDOWS\\temp\\norvalis\\nvdetect.exe\" show 1" (arguments after the program, quoted).
std::vector<std::string> StartedPrograms();
}  // namespace winsys
