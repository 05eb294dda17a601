// FindFirstFileA / FindNextFileA / FindClose.
//
// A search reads its folder once, when it starts: one directory read and one statx per entry,
// plus the attribute records only where the folder is marked as holding some. The entries are
// kept sorted as a Windows folder lists them; "." and ".." come first outside drive roots.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "attribute_store.h"
#include "entry_record.h"
#include "handles.h"
#include "host_entry.h"
#include "host_errors.h"
#include "wildcard.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace win32::detail {
namespace {

namespace fs = std::filesystem;

class FindSearch : public KernelObject {
 public:
  explicit FindSearch(std::vector<EntryRecord> entries) : entries_(std::move(entries)) {}

  bool next(WIN32_FIND_DATAA& data) {
    std::lock_guard lock(mutex_);
    if (position_ == entries_.size()) return false;
    ToFindData(entries_[position_++], data);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<EntryRecord> entries_;
  std::size_t position_ = 0;
};

bool Listable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode); }

// The record of an existing entry found by Locate (a mount point is followed to its folder).
std::optional<EntryRecord> RecordOf(const HostEntry& entry) {
  struct statx info {};
  const int flags = entry.isRoot ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, entry.host.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 ||
      !Listable(info.stx_mode))
    return std::nullopt;
  EntryRecord record;
  FillTimesAndSize(record, info);
  record.name = entry.name;
  record.attributes = EntryAttributes(entry.host, info.stx_mode);
  return record;
}

class FolderListing {
 public:
  FolderListing(const WindowsPath& folder, const HostEntry& host, const NamePattern& pattern)
      : folder_(folder), host_(host), pattern_(pattern) {}

  // False with the Win32 error set when the folder cannot be read.
  bool read(std::vector<EntryRecord>& entries) {
    const int fd = open(host_.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailWithErrno(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (!dir) {
      const int error = errno;
      close(fd);
      return FailWithErrno(error);
    }
    const FolderAttributes stored(fd, host_.host);
    while (const dirent* entry = readdir(dir.get())) {
      const char* name = entry->d_name;
      if (!pattern_.matches(name) || !IsValidWindowsName(name) || IsReservedName(name)) continue;
      struct statx info {};
      if (!StatEntry(fd, name, info) || !Listable(info.stx_mode)) continue;
      EntryRecord record;
      FillTimesAndSize(record, info);
      record.name = name;
      record.attributes = ComposeAttributes(info.stx_mode, stored.of(name, info.stx_mode),
                                            S_ISLNK(info.stx_mode) && LinkPointsToFolder(fd, name));
      entries.push_back(std::move(record));
    }
    addMountPoints(entries);
    std::sort(entries.begin(), entries.end(),
              [](const EntryRecord& a, const EntryRecord& b) { return ListsBefore(a.name, b.name); });
    if (!folder_.isRoot()) addDotEntries(entries);
    return true;
  }

 private:
  static bool LinkPointsToFolder(int folderFd, const char* name) {
    struct stat target {};
    return fstatat(folderFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
  }

  // Mounted folders show in their parent folder's listing, in place of a host entry of that name.
  void addMountPoints(std::vector<EntryRecord>& entries) const {
    for (const auto& [name, host] : MountsInside(folder_)) {
      if (!pattern_.matches(name)) continue;
      HostEntry mount;
      mount.host = host;
      mount.name = name;
      mount.isRoot = true;
      auto record = RecordOf(mount);
      if (!record) continue;
      auto same = std::find_if(entries.begin(), entries.end(),
                               [&](const EntryRecord& e) { return EqualIgnoringCase(e.name, name); });
      if (same != entries.end())
        *same = std::move(*record);
      else
        entries.push_back(std::move(*record));
    }
  }

  // "." and ".." describe the folder and its parent; a mount point's host folder is followed.
  void addDotEntries(std::vector<EntryRecord>& entries) const {
    std::vector<EntryRecord> dots;
    const auto add = [&dots](const HostEntry& folder, std::size_t dotCount) {
      HostEntry followed = folder;
      followed.isRoot = true;
      if (auto record = RecordOf(followed)) {
        record->name.assign(dotCount, '.');
        dots.push_back(std::move(*record));
      }
    };
    if (pattern_.matches(".")) add(host_, 1);
    if (pattern_.matches("..")) {
      if (auto parent = Locate(folder_.parent()); parent && parent->exists) add(*parent, 2);
    }
    entries.insert(entries.begin(), std::make_move_iterator(dots.begin()), std::make_move_iterator(dots.end()));
  }

  const WindowsPath& folder_;
  const HostEntry& host_;
  const NamePattern& pattern_;
};

HANDLE FailFind(DWORD error) {
  SetError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData) {
  if (!fileName || !findFileData) return FailFind(ERROR_INVALID_PARAMETER);
  auto path = ParseWindowsPath(fileName, PathUse::Pattern);
  if (!path) return INVALID_HANDLE_VALUE;
  // A folder named with a trailing separator, or a bare root, names no entry to find.
  if (path->isRoot() || path->trailingSeparator) return FailFind(ERROR_FILE_NOT_FOUND);

  std::vector<EntryRecord> entries;
  std::string pattern = path->parts.back();
  if (!NamePattern::HasWildcards(pattern)) {
    auto exact = ParseWindowsPath(fileName);  // the plain name, trailing dots dropped as Windows does
    if (!exact) return INVALID_HANDLE_VALUE;
    auto entry = Locate(*exact);
    if (!entry) return INVALID_HANDLE_VALUE;
    if (!entry->exists) {
      FailMissing(*entry);
      return INVALID_HANDLE_VALUE;
    }
    if (auto record = RecordOf(*entry)) entries.push_back(std::move(*record));
  } else {
    const WindowsPath folder = path->parent();
    auto host = Locate(folder);
    if (!host) return INVALID_HANDLE_VALUE;
    if (!host->isDirectory()) return FailFind(ERROR_PATH_NOT_FOUND);
    const NamePattern matcher(pattern);
    if (!FolderListing(folder, *host, matcher).read(entries)) return INVALID_HANDLE_VALUE;
  }
  if (entries.empty()) return FailFind(ERROR_FILE_NOT_FOUND);

  auto search = std::make_shared<FindSearch>(std::move(entries));
  search->next(*findFileData);
  return InsertHandle(std::move(search));
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData) {
  auto search = LookupHandleAs<FindSearch>(findFile);
  if (!search) return Fail(ERROR_INVALID_HANDLE);
  if (!findFileData) return Fail(ERROR_INVALID_PARAMETER);
  if (!search->next(*findFileData)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE findFile) {
  if (!LookupHandleAs<FindSearch>(findFile) || !RemoveHandle(findFile)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

}  // extern "C"
