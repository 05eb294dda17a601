// Host paths for programs that work with the host's own files rather than a machine's drives: the
// existence test, delete, attributes, rename and "open" with the desktop's opener. Results and
// errors as the Win32 calls of the same job give them (GetLastError).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "win32/machine.h"
#include "win32/types.h"

namespace win32 {

// True for an existing file (or a link to one), false for folders and anything else.
bool HostFileExists(const std::filesystem::path& path);
// True when anything stands at `path` (a link is not followed).
bool HostPathExists(const std::filesystem::path& path);
// Deletes a file; never a folder.
BOOL HostDeleteFile(const std::filesystem::path& path);
// As GetFileAttributesA / SetFileAttributesA, for a host path.
DWORD HostGetFileAttributes(const std::filesystem::path& path);
BOOL HostSetFileAttributes(const std::filesystem::path& path, DWORD attributes);
// Renames a file or folder; fails when `to` exists.
BOOL HostMoveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The Windows path of a host path on the calling thread's machine, through the longest drive or
// mount that holds it; nothing when it lies outside all of them.
std::optional<std::string> WindowsPathOf(const std::filesystem::path& hostPath);
// The same on the machine these settings describe.
std::optional<std::string> WindowsPathOn(const MachineSettings& settings, const std::filesystem::path& hostPath);

// ShellExecuteA "open" of a host file; its result (above 32 on success). A file outside every
// drive and mount of the machine cannot be handed over (ERROR_PATH_NOT_FOUND, result 3).
HINSTANCE HostShellOpen(const std::filesystem::path& path);

}  // namespace win32
