// Where a Windows path lives on the host, found with case-insensitive lookup.
//
// Resolution never steps through a symbolic link: a link is an entry of its own (reported as a
// reparse point) and what it points at, inside the drive or outside, is never reached through it.
// With ".." folded at the drive root and names checked, nothing outside the mapped folders is
// reachable by any path.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "windows_path.h"

namespace win32::detail {

struct HostEntry {
  WindowsPath path;
  // The last component as the host holds it (its case may differ from what was asked for).
  std::string name;
  std::filesystem::path host;
  bool isRoot = false;       // a drive root or a mount point: never removed, renamed or moved
  bool folderFound = false;  // every folder above the entry exists
  bool exists = false;
  struct stat info {};       // lstat of the entry when it exists
  // The stat of the folder that holds the entry, when finding the entry read it.
  bool folderKnown = false;
  struct stat folderInfo {};

  bool isDirectory() const { return exists && S_ISDIR(info.st_mode); }
  bool isLink() const { return exists && S_ISLNK(info.st_mode); }
  bool isFile() const { return exists && S_ISREG(info.st_mode); }
};

// Nothing when the drive is not mapped (ERROR_PATH_NOT_FOUND set).
std::optional<HostEntry> Locate(const WindowsPath& path);
// Parses, then locates; nothing (error set) when either fails.
std::optional<HostEntry> Locate(const char* windowsPath, PathUse use = PathUse::Entry);

// Opens the plain file `path` names when every name on the way is on the host exactly as written,
// none of them a link: a descriptor opened with `flags` (never blocking, whatever the file), else
// -1 and the caller locates the path in full. One check and one open instead of a walk, for the
// usual open of a file that exists.
int OpenPlainFileAsWritten(const WindowsPath& path, int flags);

// Opens the folder `folder` with `flags` (O_PATH, or O_TMPFILE to make a file in it with `mode`)
// when every name on the way is on the host exactly as written, none of them a link; else -1.
int OpenFolderAsWritten(const WindowsPath& folder, int flags, mode_t mode = 0);

// The folder an entry `path` would stand in, opened (O_PATH) when every name on the way is on the
// host exactly as written and none is a link, and `path` is no drive root or mount point; the
// caller closes `fd`. Nothing else: the caller then locates `path` in full.
struct FolderAsWritten {
  int fd = -1;
  std::string host;  // the folder's host path
  struct stat info {};
  std::string name;  // the entry's name, as written
};
std::optional<FolderAsWritten> OpenFolderOfAsWritten(const WindowsPath& path);

// Locates a path that may name an entry of the folder `sibling` was found in (a rename's target,
// say) without walking to that folder again; any other path is located in full.
std::optional<HostEntry> LocateBeside(const HostEntry& sibling, const char* windowsPath);

// Fails with the error Windows gives for an entry that is not there: ERROR_FILE_NOT_FOUND when
// its folder exists, ERROR_PATH_NOT_FOUND when a folder on the way is missing.
BOOL FailMissing(const HostEntry& entry);

// True only when the entry's folder is known to hold no attribute side store, so no record can
// be kept there for the entry under its name.
bool KnownWithoutSideStore(const HostEntry& entry);

// The mount points whose parent folder is `folder`: their Windows names and host folders.
std::vector<std::pair<std::string, std::filesystem::path>> MountsInside(const WindowsPath& folder);

// The name in `folder` that stands for `name`: `name` itself when it exists, else an entry equal to
// it but for case (the first in listing order). Fills `info` with the entry's lstat. `folderInfo`
// is the folder's stat when the caller has it (else it is read when needed).
std::optional<std::string> FindName(const std::filesystem::path& folder, const struct stat* folderInfo,
                                    const std::string& name, struct stat& info);

}  // namespace win32::detail
