// Unnamed files: O_TMPFILE in the folder, linked under their name once whole.
#include "win32/unnamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "attribute_store.h"
#include "file_object.h"
#include "host_entry.h"
#include "host_errors.h"
#include "name_cache.h"

namespace win32 {

using namespace detail;

namespace {

// Only a file made unnamed may be named: a named one linked again would stand under two names.
class UnnamedFileObject final : public FileObject {
 public:
  explicit UnnamedFileObject(int fd) : FileObject(fd, false, true) {}
};

}  // namespace

HANDLE CreateUnnamedFile(const char* windowsFolder) {
  // Before kernel 6.10 naming links the open file through /proc: without it, an unnamed file could
  // never be named there.
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (!canName) {
    SetError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto path = ParseWindowsPath(windowsFolder);
  if (!path) return INVALID_HANDLE_VALUE;
  constexpr int kFlags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
  // A folder written as the host has it is made in at once; otherwise it is looked for.
  int fd = OpenFolderAsWritten(*path, kFlags, 0666);
  if (fd >= 0) return InsertHandle(std::make_shared<UnnamedFileObject>(fd));
  auto folder = Locate(*path);
  if (!folder) return INVALID_HANDLE_VALUE;
  if (!folder->isDirectory()) {
    SetError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  fd = open(folder->host.c_str(), kFlags, 0666);
  if (fd < 0) {
    // Older kernels and some file systems know no unnamed files; the folder may also have gone.
    const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    SetError(unsupported ? ERROR_NOT_SUPPORTED : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<UnnamedFileObject>(fd));
}

namespace {

// Links the open file `fd` as `name`, relative to the folder descriptor `folder` (AT_FDCWD for a
// full path); the name is never replaced. A new file carries archive alone, unless a stale record
// could stand under its name (`mayHaveRecord`): then it is written at `hostPath`.
BOOL LinkAs(int fd, int folder, const char* name, const std::string& hostPath, bool mayHaveRecord) {
  // The descriptor itself can be linked from kernel 6.10 on (before, only with the right to read
  // any folder); through /proc it can everywhere, a little more slowly.
  static std::atomic<bool> onlyThroughProc{false};
  const bool direct = !onlyThroughProc.load(std::memory_order_relaxed);
  int linked = direct ? linkat(fd, "", folder, name, AT_EMPTY_PATH) : -1;
  // A refusal reads as ENOENT (or EPERM): the same link through /proc tells it from a missing folder.
  if (linked != 0 && (!direct || errno == ENOENT || errno == EPERM)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    linked = linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
    if (direct && linked == 0) onlyThroughProc = true;
  }
  if (linked != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return FailWithErrno(errno);
  }
  if (mayHaveRecord) WriteStoredAttributes(hostPath, S_IFREG | 0644, FILE_ATTRIBUTE_ARCHIVE);
  return TRUE;
}

}  // namespace

BOOL NameUnnamedFile(HANDLE file, const char* windowsPath) {
  auto object = LookupHandleAs<UnnamedFileObject>(file);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  auto path = ParseWindowsPath(windowsPath);
  if (!path) return FALSE;
  // The folder is found again: it may have been replaced since the file was made in it. Written
  // as the host has it, it is opened at once; otherwise it is looked for.
  if (auto folder = OpenFolderOfAsWritten(*path)) {
    const auto check = CheckNewName(folder->host, folder->info, folder->name);
    const BOOL named = check.taken ? Fail(ERROR_ALREADY_EXISTS)
                                   : LinkAs(object->fd(), folder->fd, folder->name.c_str(),
                                            folder->host + "/" + folder->name, !check.withoutSideStore);
    close(folder->fd);
    return named;
  }
  auto target = Locate(*path);
  if (!target) return FALSE;
  if (!target->folderFound) return Fail(ERROR_PATH_NOT_FOUND);
  if (target->exists || target->isRoot) return Fail(ERROR_ALREADY_EXISTS);
  // The name as the caller wrote it, in the folder that holds it.
  const auto destination = target->host.parent_path() / target->path.parts.back();
  return LinkAs(object->fd(), AT_FDCWD, destination.c_str(), destination, !KnownWithoutSideStore(*target));
}

}  // namespace win32
