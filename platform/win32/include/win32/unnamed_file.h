// Files made without a name in a folder and named once whole. A reader of the folder sees no file
// or the complete one, never one growing, and a file that is never named leaves nothing behind,
// even when the process dies. Not every host file system can make them: callers then fall back to a
// named temporary file.
#pragma once

#include "win32/types.h"

namespace win32 {

// An unnamed file open for writing in `windowsFolder` on the calling thread's machine.
// INVALID_HANDLE_VALUE with the error set when the folder is not there (ERROR_PATH_NOT_FOUND) or
// its file system cannot hold unnamed files (ERROR_NOT_SUPPORTED).
HANDLE CreateUnnamedFile(const char* windowsFolder);

// Names the unnamed file behind `file` `windowsPath`, which is never replaced: ERROR_ALREADY_EXISTS
// when the name, or one differing only in case, is taken. The file stays open.
BOOL NameUnnamedFile(HANDLE file, const char* windowsPath);

}  // namespace win32
