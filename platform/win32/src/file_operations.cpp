// Whole-entry operations: delete, move, copy, make and remove folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "attribute_store.h"
#include "handles.h"
#include "host_copy.h"
#include "host_entry.h"
#include "host_errors.h"
#include "win32/files.h"

using namespace win32::detail;

namespace {

namespace fs = std::filesystem;

bool LinkPointsToFolder(const HostEntry& entry) { return entry.isLink() && PointsToFolder(entry.host.c_str()); }

bool ReadOnly(const HostEntry& entry) { return !entry.isLink() && !(entry.info.st_mode & S_IWUSR); }

bool SameEntry(const HostEntry& a, const HostEntry& b) {
  return a.exists && b.exists && a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
}

// `inner` lies in the folder `outer` (or is it).
bool Inside(const WindowsPath& inner, const WindowsPath& outer) {
  return inner.drive == outer.drive && inner.parts.size() >= outer.parts.size() &&
         std::equal(outer.parts.begin(), outer.parts.end(), inner.parts.begin(), EqualIgnoringCase);
}

// Renames without ever replacing an entry that appeared at `target` meanwhile.
bool RenameNoReplace(const fs::path& source, const fs::path& target) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: check, then rename.
  struct stat existing {};
  if (lstat(target.c_str(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(source.c_str(), target.c_str()) == 0;
}

// Moves between host file systems: copy, then remove the source once the copy is complete.
bool MoveAcrossFileSystems(const HostEntry& source, const fs::path& target) {
  if (source.isDirectory()) return CopyHostTree(source.host, target) && RemoveHostTree(source.host);
  if (!CopyHostFile(source.host, target, false)) return false;
  return unlink(source.host.c_str()) == 0;
}

}  // namespace

extern "C" {

BOOL DeleteFileA(LPCSTR fileName) {
  auto entry = Locate(fileName);
  if (!entry) return FALSE;
  if (!entry->exists) return FailMissing(*entry);
  // A folder, or a link standing for one, is removed with RemoveDirectoryA.
  if (entry->isRoot || entry->isDirectory() || LinkPointsToFolder(*entry)) return Fail(ERROR_ACCESS_DENIED);
  if (!entry->isFile() && !entry->isLink()) return Fail(ERROR_FILE_NOT_FOUND);
  if (ReadOnly(*entry)) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(entry->host.c_str()) != 0) return FailWithErrno(errno);
  if (!KnownWithoutSideStore(*entry)) ForgetStoredAttributes(entry->host);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) {
  auto entry = Locate(pathName);
  if (!entry) return FALSE;
  if (!entry->folderFound) return Fail(ERROR_PATH_NOT_FOUND);
  if (entry->exists || entry->isRoot) return Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(entry->host.c_str(), 0777) != 0) return FailWithErrno(errno);
  return TRUE;
}

// Only an empty folder goes. Entries Windows cannot see (names it cannot hold) still count: they
// are not the program's to delete. The side store of attribute records is the layer's and goes.
BOOL RemoveDirectoryA(LPCSTR pathName) {
  auto entry = Locate(pathName);
  if (!entry) return FALSE;
  if (!entry->exists) return FailMissing(*entry);
  if (entry->isRoot) return Fail(ERROR_ACCESS_DENIED);
  if (entry->isLink()) {
    // A link to a folder is removed as the link itself; what it points at is never touched.
    if (!LinkPointsToFolder(*entry)) return Fail(ERROR_DIRECTORY);
    if (unlink(entry->host.c_str()) != 0) return FailWithErrno(errno);
    ForgetStoredAttributes(entry->host);
    return TRUE;
  }
  if (!entry->isDirectory()) return Fail(ERROR_DIRECTORY);
  if (ReadOnly(*entry)) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(entry->host.c_str()) != 0) {
    if (errno != ENOTEMPTY && errno != EEXIST) return FailWithErrno(errno);
    if (!RemoveSideStoreIfAlone(entry->host) || rmdir(entry->host.c_str()) != 0) return Fail(ERROR_DIR_NOT_EMPTY);
  }
  ForgetStoredAttributes(entry->host);
  return TRUE;
}

// Never replaces an existing entry (a change of case only is a rename of the entry itself).
// Folders move with everything in them, within one drive letter; across host file systems the
// move is a copy followed by removing the source.
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
  auto source = Locate(existingFileName);
  if (!source) return FALSE;
  auto target = LocateBeside(*source, newFileName);
  if (!target) return FALSE;
  if (!source->exists) return FailMissing(*source);
  if (source->isRoot) return Fail(ERROR_ACCESS_DENIED);
  if (!target->folderFound) return Fail(ERROR_PATH_NOT_FOUND);
  const bool sameEntry =
      SameEntry(*source, *target) && !target->isRoot && EqualIgnoringCase(source->path.text(), target->path.text());
  if ((target->exists || target->isRoot) && !sameEntry) return Fail(ERROR_ALREADY_EXISTS);
  if (source->isDirectory()) {
    if (source->path.drive != target->path.drive) return Fail(ERROR_NOT_SAME_DEVICE);
    if (Inside(target->path, source->path) && !sameEntry) return Fail(ERROR_ACCESS_DENIED);
  }
  // The new name as the caller wrote it, in the folder that holds the target.
  const fs::path destination = target->host.parent_path() / target->path.parts.back();
  const mode_t mode = source->info.st_mode;
  // Within one folder without a side store, an attribute record is the file's own extended
  // attribute: it goes with the file, and the folder's mark stays true.
  const bool withoutSideStore = KnownWithoutSideStore(*source);
  const bool recordTravels =
      withoutSideStore && !S_ISLNK(mode) && source->host.parent_path() == destination.parent_path();
  const auto stored = recordTravels ? std::nullopt : ReadStoredAttributes(source->host, mode);
  if (sameEntry) {
    if (rename(source->host.c_str(), destination.c_str()) != 0) return FailWithErrno(errno);
  } else if (!RenameNoReplace(source->host, destination)) {
    if (errno != EXDEV) return FailWithErrno(errno);
    if (!MoveAcrossFileSystems(*source, destination)) return FailWithErrno(errno);
  }
  // Records in a side store stay behind with the old name; carry them, and mark the new folder.
  if (!withoutSideStore) ForgetStoredAttributes(source->host);
  if (stored) WriteStoredAttributes(destination, mode, *stored);
  return TRUE;
}

// Copies content, attributes and last-write time; a copy that fails midway leaves no file cut short
// under the new name. A read-only target is not overwritten, and neither is a link: copies never
// write through one, nor read through one.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  auto source = Locate(existingFileName);
  if (!source) return FALSE;
  auto target = Locate(newFileName);
  if (!target) return FALSE;
  if (!source->exists) return FailMissing(*source);
  if (!source->isFile()) return Fail(source->isDirectory() || source->isLink() || source->isRoot ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  if (!target->folderFound) return Fail(ERROR_PATH_NOT_FOUND);
  if (target->exists || target->isRoot) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (SameEntry(*source, *target)) return Fail(ERROR_SHARING_VIOLATION);
    if (!target->isFile() || ReadOnly(*target)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (!CopyHostFile(source->host, target->host, !failIfExists))
    return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailWithErrno(errno);
  return TRUE;
}

}  // extern "C"
