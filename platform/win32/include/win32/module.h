// The running program's own file, as a Windows path on the calling thread's machine.
#pragma once

#include <string>

#include "win32/types.h"

using HMODULE = void*;

extern "C" {
// Only the running program (module nullptr) is known. The name is cut to fit `size` with its NUL;
// a cut name returns `size` with ERROR_INSUFFICIENT_BUFFER. The buffer is never overrun.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
}

namespace win32 {

// The program's file name without folder or ".exe" ("Orvex"), from the host's executable.
std::string ProgramName();
// The program's folder: the machine's "[folders] program=" setting, or
// "C:\Program Files\<program name>".
std::string ProgramFolder();

}  // namespace win32
