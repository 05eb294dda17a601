// SHFileOperationA: deletes of files and trees and renames inside one folder, on the calling
// thread's machine. Tree walks go by folder descriptors and never open a link, so nothing outside
// the named paths is reached even when a link points elsewhere or an entry is swapped meanwhile.
#include "win32/shell_fileop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "attribute_store.h"
#include "handles.h"
#include "host_entry.h"
#include "host_errors.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"

using namespace win32::detail;

namespace {

// The paths of a NUL-separated list ended by an empty one; nothing for a list that is missing,
// empty, or runs on past what a list of paths can hold.
std::optional<std::vector<std::string>> ReadList(LPCSTR list) {
  constexpr std::size_t kMaxEntries = 4096;
  if (!list) return std::nullopt;
  std::vector<std::string> paths;
  for (const char* next = list; *next; next += paths.back().size() + 1) {
    const std::size_t length = strnlen(next, kMaxPathLength + 1);
    if (length > kMaxPathLength || paths.size() == kMaxEntries) return std::nullopt;
    paths.emplace_back(next, length);
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

bool Inside(const WindowsPath& inner, const WindowsPath& outer) {
  return inner.drive == outer.drive && inner.parts.size() >= outer.parts.size() &&
         std::equal(outer.parts.begin(), outer.parts.end(), inner.parts.begin(), EqualIgnoringCase);
}

// A folder that holds a mount point cannot go: the mount would outlive it.
bool HoldsMount(const WindowsPath& folder) {
  const DWORD savedError = GetLastError();
  bool holds = false;
  for (const auto& [windowsFolder, host] : win32::Machine::current().settings().mounts) {
    auto mount = ParseWindowsPath(windowsFolder);
    if (mount && Inside(*mount, folder)) holds = true;
  }
  SetLastError(savedError);
  return holds;
}

// Removes everything Windows sees in the open folder `fd`, then the entries of the layer's own side
// store. An entry whose name Windows cannot hold stays (it is not the program's), and so does the
// folder that holds it.
bool EmptyFolder(int fd) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
  if (!dir) {
    close(fd);
    return FailWithErrno(errno);
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int folder = dirfd(dir.get());
  for (const auto& name : names) {
    if (!IsReservedName(name) && !win32::IsValidWindowsName(name)) continue;
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    if (S_ISDIR(info.st_mode)) {
      const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) return FailWithErrno(errno);
      if (!EmptyFolder(inner)) return FALSE;
      if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return FailWithErrno(errno);
    } else if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) || IsReservedName(name)) {
      if (unlinkat(folder, name.c_str(), 0) != 0) return FailWithErrno(errno);
    }
  }
  return TRUE;
}

bool DeleteTree(const HostEntry& entry) {
  const int fd = open(entry.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailWithErrno(errno);
  if (!EmptyFolder(fd)) return false;
  if (rmdir(entry.host.c_str()) != 0) return errno == ENOTEMPTY || errno == EEXIST ? Fail(ERROR_DIR_NOT_EMPTY) : FailWithErrno(errno);
  return true;
}

int Result(bool done) { return done ? 0 : static_cast<int>(std::max<DWORD>(GetLastError(), ERROR_GEN_FAILURE)); }

int Delete(const std::vector<std::string>& paths) {
  std::vector<HostEntry> entries;
  for (const auto& path : paths) {
    auto entry = Locate(path.c_str());
    if (!entry) return Result(false);
    // Devices, pipes and sockets are not entries Windows sees.
    if (!entry->isFile() && !entry->isDirectory() && !entry->isLink()) return Result(FailMissing(*entry));
    if (entry->isRoot || HoldsMount(entry->path)) return Result(Fail(ERROR_ACCESS_DENIED));
    entries.push_back(std::move(*entry));
  }
  for (const auto& entry : entries) {
    const bool removed = entry.isDirectory() ? DeleteTree(entry) : (unlink(entry.host.c_str()) == 0 || FailWithErrno(errno));
    if (!removed) return Result(false);
    ForgetStoredAttributes(entry.host);
  }
  return 0;
}

int Rename(const std::vector<std::string>& from, const std::optional<std::vector<std::string>>& to) {
  if (from.size() != 1 || !to || to->size() != 1) return ERROR_INVALID_PARAMETER;
  auto source = ParseWindowsPath(from.front());
  auto target = ParseWindowsPath(to->front());
  if (!source || !target) return Result(false);
  if (source->isRoot() || target->isRoot()) return ERROR_ACCESS_DENIED;
  const WindowsPath sourceFolder = source->parent();
  const WindowsPath targetFolder = target->parent();
  if (sourceFolder.parts.size() != targetFolder.parts.size() || !Inside(targetFolder, sourceFolder))
    return ERROR_NOT_SAME_DEVICE;
  return Result(MoveFileA(source->text().c_str(), target->text().c_str()));
}

}  // namespace

extern "C" {

int SHFileOperationA(SHFILEOPSTRUCTA* operation) {
  if (!operation) return ERROR_INVALID_PARAMETER;
  operation->fAnyOperationsAborted = FALSE;
  operation->hNameMappings = nullptr;
  // Nothing here can ask the user, and nothing can be undone: such a request is refused whole.
  const FILEOP_FLAGS flags = operation->fFlags;
  if (flags & FOF_ALLOWUNDO) return ERROR_NOT_SUPPORTED;
  const auto from = ReadList(operation->pFrom);
  if (!from) return ERROR_INVALID_PARAMETER;
  switch (operation->wFunc) {
    case FO_DELETE:
      if (!(flags & FOF_NOCONFIRMATION)) return ERROR_NOT_SUPPORTED;
      return Delete(*from);
    case FO_RENAME:
      return Rename(*from, ReadList(operation->pTo));
    default:
      return ERROR_NOT_SUPPORTED;
  }
}

}  // extern "C"
