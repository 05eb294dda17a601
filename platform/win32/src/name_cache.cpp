// Folder names kept per folder identity and kept true through inotify.
#include "name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "attribute_store.h"
#include "windows_path.h"

namespace win32::detail {
namespace {

namespace fs = std::filesystem;

// Bounds on what is kept; the least recently used folders go first.
constexpr std::size_t kMostFolders = 128;
constexpr std::size_t kMostNames = 500'000;

constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_UNMOUNT | IN_ONLYDIR;

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// Local file systems: every change to them is made through this kernel, so inotify sees it.
bool ChangesAllSeenHere(int folderFd) {
  struct statfs info {};
  if (fstatfs(folderFd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

using FolderKey = std::pair<dev_t, ino_t>;

struct Folder {
  int watch = -1;
  // Folded name → the names on the host that fold to it (nearly always one).
  std::unordered_map<std::string, std::vector<std::string>> names;
  std::size_t count = 0;
  std::list<FolderKey>::iterator recent;

  void Add(std::string_view name) {
    auto& same = names[Folded(name)];
    if (std::find(same.begin(), same.end(), name) != same.end()) return;
    same.emplace_back(name);
    ++count;
  }
  void Remove(std::string_view name) {
    auto it = names.find(Folded(name));
    if (it == names.end()) return;
    auto& same = it->second;
    auto found = std::find(same.begin(), same.end(), name);
    if (found == same.end()) return;
    same.erase(found);
    --count;
    if (same.empty()) names.erase(it);
  }
  bool Holds(std::string_view name) const {
    auto it = names.find(Folded(name));
    return it != names.end() && std::find(it->second.begin(), it->second.end(), name) != it->second.end();
  }
  std::optional<std::string> Best(std::string_view name) const {
    auto it = names.find(Folded(name));
    if (it == names.end()) return std::nullopt;
    std::optional<std::string> best;
    for (const auto& candidate : it->second) {
      if (IsReservedName(candidate)) continue;
      if (!best || ListsBefore(candidate, *best)) best = candidate;
    }
    return best;
  }
};

class NameCache {
 public:
  NameCache() {
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] {
                     // The child shares the parent's inotify queue; it starts a cache of its own.
                     NameCache& cache = Instance();
                     cache.Forget();
                     cache.mutex_.unlock();
                   });
  }

  static NameCache& Instance() {
    static NameCache* cache = new NameCache;  // never destroyed: lookups may run during exit
    return *cache;
  }

  // Nothing when the folder cannot be cached; the caller reads it instead.
  std::optional<std::optional<std::string>> Lookup(const fs::path& folder, const struct stat& info,
                                                   std::string_view name) {
    std::lock_guard lock(mutex_);
    Folder* cached = FindOrFill(folder, info);
    if (!cached) return std::nullopt;
    return cached->Best(name);
  }

  std::optional<NewNameCheck> CheckNew(const fs::path& folder, const struct stat& info, std::string_view name) {
    std::lock_guard lock(mutex_);
    Folder* cached = FindOrFill(folder, info);
    if (!cached) return std::nullopt;
    return NewNameCheck{cached->Best(name), !cached->Holds(SideStoreFileName())};
  }
  std::optional<bool> Holds(const struct stat& info, std::string_view name) {
    std::lock_guard lock(mutex_);
    Folder* cached = Find(info);
    if (!cached) return std::nullopt;
    return cached->Holds(name);
  }

 private:
  // The folder's names after every change queued so far, if it is cached.
  Folder* Find(const struct stat& info) {
    if (!Ready()) return nullptr;
    Drain();
    auto it = folders_.find({info.st_dev, info.st_ino});
    if (it == folders_.end()) return nullptr;
    recent_.splice(recent_.begin(), recent_, it->second.recent);
    return &it->second;
  }

  Folder* FindOrFill(const fs::path& folder, const struct stat& info) {
    Folder* cached = Find(info);
    return cached ? cached : Fill(folder, info);
  }

  bool Ready() {
    if (inotify_ >= 0) return true;
    if (unavailable_) return false;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    unavailable_ = inotify_ < 0;  // too many instances, or none allowed: lookups read folders
    return !unavailable_;
  }

  // Watches the folder first and reads it after, so a change made meanwhile is either read or
  // queued (or both: adding a name twice keeps it once).
  Folder* Fill(const fs::path& path, const struct stat& info) {
    if (!Ready() || uncacheable_.count(info.st_dev)) return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (!dir) {
      close(fd);
      return nullptr;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) return nullptr;
    if (!ChangesAllSeenHere(fd)) {
      uncacheable_.insert(info.st_dev);  // not asked again for this file system
      return nullptr;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);  // exactly the folder opened
    const int watch = inotify_add_watch(inotify_, self.c_str(), kWatchedChanges);
    if (watch < 0) return nullptr;
    const FolderKey key{info.st_dev, info.st_ino};
    if (auto owner = watches_.find(watch); owner != watches_.end()) Drop(owner->second, false);
    Folder folder;
    folder.watch = watch;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) folder.Add(entry->d_name);
    }
    if (errno != 0) {
      inotify_rm_watch(inotify_, watch);
      return nullptr;
    }
    totalNames_ += folder.count;
    recent_.push_front(key);
    folder.recent = recent_.begin();
    watches_[watch] = key;
    folders_[key] = std::move(folder);
    Drain();  // what changed while the folder was read
    KeepWithinBounds();
    auto it = folders_.find(key);
    return it == folders_.end() ? nullptr : &it->second;  // gone meanwhile, or too large to keep
  }

  // Applies every queued change. A read hands over every queued event that fits, so one that left
  // room for the largest event emptied the queue as it stood when the read began.
  void Drain() {
    constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t length = read(inotify_, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;  // EAGAIN: nothing more queued
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        Apply(*event);
        at += sizeof(inotify_event) + event->len;
      }
      if (std::size_t(length) + kLargestEvent <= sizeof buffer) return;
    }
  }

  void Apply(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) return DropAll();  // changes were lost: start again
    auto owner = watches_.find(event.wd);
    if (owner == watches_.end()) return;
    const FolderKey key = owner->second;
    if (event.mask & IN_IGNORED) return Drop(key, false);
    if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT)) return Drop(key, true);
    auto it = folders_.find(key);
    if (it == folders_.end() || event.len == 0) return;
    Folder& folder = it->second;
    const std::size_t before = folder.count;
    const std::string_view name(event.name);
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) folder.Add(name);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) folder.Remove(name);
    totalNames_ += folder.count;
    totalNames_ -= before;
  }

  // Drops the least recently used folders while there are too many, or too many names (a folder
  // too large to keep on its own goes too).
  void KeepWithinBounds() {
    while ((folders_.size() > kMostFolders || totalNames_ > kMostNames) && !recent_.empty()) Drop(recent_.back(), true);
  }

  void Drop(const FolderKey& key, bool removeWatch) {
    auto it = folders_.find(key);
    if (it == folders_.end()) return;
    if (removeWatch) inotify_rm_watch(inotify_, it->second.watch);
    watches_.erase(it->second.watch);
    recent_.erase(it->second.recent);
    totalNames_ -= it->second.count;
    folders_.erase(it);
  }

  void DropAll() {
    while (!folders_.empty()) Drop(folders_.begin()->first, true);
  }

  // After a fork: nothing of the parent's queue or folders is used again.
  void Forget() {
    if (inotify_ >= 0) close(inotify_);
    inotify_ = -1;
    unavailable_ = false;
    folders_.clear();
    watches_.clear();
    recent_.clear();
    uncacheable_.clear();
    totalNames_ = 0;
  }

  std::mutex mutex_;
  int inotify_ = -1;
  bool unavailable_ = false;
  std::map<FolderKey, Folder> folders_;
  std::unordered_map<int, FolderKey> watches_;
  std::list<FolderKey> recent_;  // most recently used first
  std::set<dev_t> uncacheable_;
  std::size_t totalNames_ = 0;
};

// Reads the whole folder: for folders the cache cannot keep.
std::optional<std::string> ScanIgnoringCase(const fs::path& folder, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (!EqualIgnoringCase(candidate, name) || IsReservedName(candidate)) continue;
    if (!best || ListsBefore(candidate, *best)) best = std::string(candidate);
  }
  return best;
}

}  // namespace

std::optional<std::string> NameIgnoringCase(const fs::path& folder, const struct stat& folderInfo,
                                            std::string_view name) {
  if (auto answer = NameCache::Instance().Lookup(folder, folderInfo, name)) return *answer;
  return ScanIgnoringCase(folder, name);
}

NewNameCheck CheckNewName(const fs::path& folder, const struct stat& folderInfo, std::string_view name) {
  if (auto check = NameCache::Instance().CheckNew(folder, folderInfo, name)) return *check;
  return {ScanIgnoringCase(folder, name), false};
}

std::optional<bool> CachedFolderHolds(const struct stat& folderInfo, std::string_view name) {
  return NameCache::Instance().Holds(folderInfo, name);
}

}  // namespace win32::detail
