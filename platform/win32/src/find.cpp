// FindFirstFileA / FindNextFileA / FindClose.
//
// A search reads its folder's names once, when it starts, and one statx per entry, plus the
// attribute records only where the folder is marked as holding some. The entries are kept sorted
// as a Windows folder lists them; "." and ".." come first outside drive roots.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "attribute_store.h"
#include "entry_record.h"
#include "handles.h"
#include "host_entry.h"
#include "host_errors.h"
#include "listing_order.h"
#include "wildcard.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace win32::detail {
namespace {

namespace fs = std::filesystem;

enum EntryState : std::uint8_t { kUnread, kReading, kReady, kGone };

// What a search lists, in listing order. Every name is kept in one block (each followed by a NUL)
// and every record in one array: in a large folder the memory a listing touches for the first time
// costs as much as the host calls that fill it.
struct FolderListing {
  std::string names;
  std::vector<std::uint32_t> nameAt;  // where each entry's name starts in `names`
  std::vector<EntryRecord> records;   // filled in for the `known` entries
  std::vector<bool> known;
  int folderFd = -1;                  // reads the other entries; owned by whoever holds the listing
  std::unique_ptr<FolderAttributes> stored;

  std::size_t size() const { return nameAt.size(); }
  const char* name(std::size_t i) const { return names.c_str() + nameAt[i]; }
  std::string_view nameView(std::size_t i) const { return name(i); }
  void add(std::string_view name, const EntryRecord* record) {
    nameAt.push_back(std::uint32_t(names.size()));
    names.append(name).push_back('\0');
    records.push_back(record ? *record : EntryRecord{});
    known.push_back(record != nullptr);
  }
};

// From this many entries on, a search reads each entry's metadata when it is reached, with helper
// threads reading ahead; smaller folders are read whole when the search starts.
constexpr std::size_t kReadAheadFrom = 1024;
constexpr std::size_t kReadAheadChunk = 64;
constexpr unsigned kMostHelpers = 8;

bool Listable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode); }

bool LinkPointsToFolder(int folderFd, const char* name) {
  struct stat target {};
  return fstatat(folderFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

// A search's entries and what reads their metadata, shared by the search and its helpers, so a
// search closes at once whatever its helpers are doing.
class SearchEntries {
 public:
  explicit SearchEntries(FolderListing listing)
      : listing_(std::move(listing)), states_(new std::atomic<std::uint8_t>[listing_.size()]) {
    for (std::size_t i = 0; i < listing_.size(); ++i) states_[i].store(listing_.known[i] ? kReady : kUnread);
    listing_.known = {};
  }
  ~SearchEntries() { doneReading(); }
  SearchEntries(const SearchEntries&) = delete;
  SearchEntries& operator=(const SearchEntries&) = delete;

  std::size_t size() const { return listing_.size(); }
  std::string_view name(std::size_t i) const { return listing_.nameView(i); }

  // Once every entry was read: the folder is not held open any longer.
  void doneReading() {
    if (listing_.folderFd >= 0) close(listing_.folderFd);
    listing_.folderFd = -1;
    listing_.stored.reset();
  }

  // Entry `i`'s record, when it is listable: the one a helper read, or read here. An entry a helper
  // is reading right now is read here too rather than waited for.
  const EntryRecord* settle(std::size_t i, EntryRecord& scratch) {
    std::uint8_t state = states_[i].load(std::memory_order_acquire);
    if (state == kUnread && states_[i].compare_exchange_strong(state, kReading, std::memory_order_acquire)) {
      state = read(i, listing_.records[i], listing_.folderFd) ? kReady : kGone;
      states_[i].store(state, std::memory_order_release);
    }
    if (state == kReady) return &listing_.records[i];
    if (state == kGone) return nullptr;
    return read(i, scratch, listing_.folderFd) ? &scratch : nullptr;
  }

  // Reads entries ahead of `reached` (the search's position) until all are read or `stop`. Each
  // helper looks names up through a descriptor of its own: threads sharing one open folder would
  // all count references on that one object, and wait on each other for it.
  void readAhead(const std::atomic<std::size_t>& reached, const std::atomic<bool>& stop) {
    const int own = openat(listing_.folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = own >= 0 ? own : listing_.folderFd;
    for (;;) {
      const std::size_t begin = aheadAt_.fetch_add(kReadAheadChunk);
      if (begin >= size() || stop) break;
      for (std::size_t i = std::max(begin, reached.load()); i < std::min(size(), begin + kReadAheadChunk); ++i) {
        std::uint8_t state = kUnread;
        if (states_[i].compare_exchange_strong(state, kReading, std::memory_order_acquire))
          states_[i].store(read(i, listing_.records[i], fd) ? kReady : kGone, std::memory_order_release);
      }
    }
    if (own >= 0) close(own);
  }

 private:
  bool read(std::size_t i, EntryRecord& record, int fd) const {
    const char* name = listing_.name(i);
    struct statx info {};
    if (!StatEntry(fd, name, info) || !Listable(info.stx_mode)) return false;
    FillTimesAndSize(record, info);
    record.attributes = ComposeAttributes(info.stx_mode, listing_.stored->of(name, info.stx_mode),
                                          S_ISLNK(info.stx_mode) && LinkPointsToFolder(fd, name));
    return true;
  }

  FolderListing listing_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
  std::atomic<std::size_t> aheadAt_{0};
};

// The entries of one search in listing order. In a large folder the host's metadata costs far
// more than the names, and a caller that takes entries in batches (a listing sent over a cable)
// leaves time between them, so helpers read ahead while the caller does its own work.
class FindSearch : public KernelObject {
 public:
  explicit FindSearch(FolderListing listing)
      : entries_(std::make_shared<SearchEntries>(std::move(listing))), progress_(std::make_shared<Progress>()) {
    if (entries_->size() < kReadAheadFrom) {
      for (std::size_t i = 0; i < entries_->size(); ++i) entries_->settle(i, scratch_);
      entries_->doneReading();
      return;
    }
    const unsigned helpers = std::min(kMostHelpers, std::max(1u, std::thread::hardware_concurrency()));
    try {
      for (unsigned i = 0; i < helpers; ++i) {
        std::thread([entries = entries_, progress = progress_] {
          entries->readAhead(progress->reached, progress->stop);
        }).detach();
      }
    } catch (const std::system_error&) {
      // Without helpers every entry is read when reached.
    }
  }
  ~FindSearch() override { progress_->stop = true; }
  FindSearch(const FindSearch&) = delete;
  FindSearch& operator=(const FindSearch&) = delete;

  bool next(WIN32_FIND_DATAA& data) {
    std::lock_guard lock(mutex_);
    while (position_ < entries_->size()) {
      const std::size_t i = position_++;
      const EntryRecord* record = entries_->settle(i, scratch_);
      progress_->reached = position_;
      if (!record) continue;  // gone since the folder was read, or nothing Windows lists
      ToFindData(*record, entries_->name(i), data);
      return true;
    }
    return false;
  }

 private:
  struct Progress {
    std::atomic<std::size_t> reached{0};
    std::atomic<bool> stop{false};
  };

  const std::shared_ptr<SearchEntries> entries_;
  const std::shared_ptr<Progress> progress_;
  std::mutex mutex_;
  std::size_t position_ = 0;
  EntryRecord scratch_;
};

// The record of an existing entry found by Locate (a mount point is followed to its folder).
std::optional<EntryRecord> RecordOf(const HostEntry& entry) {
  struct statx info {};
  const int flags = entry.isRoot ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, entry.host.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 ||
      !Listable(info.stx_mode))
    return std::nullopt;
  EntryRecord record;
  FillTimesAndSize(record, info);
  record.attributes = EntryAttributes(entry.host, info.stx_mode);
  return record;
}

class FolderReader {
 public:
  FolderReader(const WindowsPath& folder, const HostEntry& host, const NamePattern& pattern)
      : folder_(folder), host_(host), pattern_(pattern) {}

  // False with the Win32 error set when the folder cannot be read.
  bool read(FolderListing& listing) {
    const int fd = open(host_.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailWithErrno(errno);
    FolderListing found;
    if (!readNames(fd, found)) {
      const int error = errno;
      close(fd);
      return FailWithErrno(error);
    }
    if (!folder_.isRoot()) addDotEntries(listing);
    addSorted(found, listing);
    addMountPoints(listing);
    listing.folderFd = fd;
    listing.stored = std::make_unique<FolderAttributes>(fd, host_.host);
    return true;
  }

 private:
  // The names that may be listed, read in batches; the type the folder records already rules out
  // devices, pipes and sockets where the file system keeps it.
  bool readNames(int fd, FolderListing& found) const {
    struct stat folder {};
    if (fstat(fd, &folder) == 0) {
      const std::size_t guess = std::min<std::size_t>(folder.st_size / 24, 1u << 22);
      found.nameAt.reserve(guess);
      found.names.reserve(guess * 16);
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t length = getdents64(fd, buffer.data(), buffer.size());
      if (length < 0 && errno == EINTR) continue;
      if (length < 0) return false;
      if (length == 0) return true;
      for (ssize_t at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const unsigned char type = entry->d_type;
        if (type != DT_REG && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) continue;
        const char* name = entry->d_name;
        if (!pattern_.matches(name) || !IsValidWindowsName(name) || IsReservedName(name)) continue;
        found.nameAt.push_back(std::uint32_t(found.names.size()));
        found.names.append(name).push_back('\0');
      }
    }
  }

  // Adds the names found in listing order.
  static void addSorted(const FolderListing& found, FolderListing& listing) {
    const std::size_t count = found.size();
    const auto order = ListingOrder(found.names, found.nameAt);
    listing.nameAt.reserve(listing.size() + count);
    listing.names.reserve(listing.names.size() + found.names.size());
    listing.records.reserve(listing.size() + count);
    for (const std::uint32_t i : order) {
      listing.nameAt.push_back(std::uint32_t(listing.names.size()));
      listing.names.append(found.name(i)).push_back('\0');
    }
    listing.records.resize(listing.nameAt.size());
    listing.known.resize(listing.nameAt.size(), false);
  }

  // Mounted folders show in their parent folder's listing, in place of a host entry of that name.
  void addMountPoints(FolderListing& listing) const {
    for (const auto& [name, host] : MountsInside(folder_)) {
      if (!pattern_.matches(name)) continue;
      HostEntry mount;
      mount.host = host;
      mount.isRoot = true;
      auto record = RecordOf(mount);
      if (!record) continue;
      std::size_t same = 0;
      while (same < listing.size() && !EqualIgnoringCase(listing.nameView(same), name)) ++same;
      if (same < listing.size()) {
        listing.nameAt[same] = std::uint32_t(listing.names.size());  // listed under the mount's name
        listing.names.append(name).push_back('\0');
        listing.records[same] = *record;
        listing.known[same] = true;
        continue;
      }
      listing.add(name, &*record);
      // Into its place in listing order, after the dot entries.
      std::size_t at = 0;
      while (at + 1 < listing.size() &&
             (listing.nameView(at) == "." || listing.nameView(at) == ".." || !ListsBefore(name, listing.nameView(at))))
        ++at;
      const auto last = std::ptrdiff_t(listing.size() - 1), place = std::ptrdiff_t(at);
      std::rotate(listing.nameAt.begin() + place, listing.nameAt.begin() + last, listing.nameAt.end());
      std::rotate(listing.records.begin() + place, listing.records.begin() + last, listing.records.end());
      std::rotate(listing.known.begin() + place, listing.known.begin() + last, listing.known.end());
    }
  }

  // "." and ".." describe the folder and its parent; a mount point's host folder is followed.
  void addDotEntries(FolderListing& listing) const {
    const auto add = [&listing](const HostEntry& folder, std::string_view name) {
      HostEntry followed = folder;
      followed.isRoot = true;
      if (auto record = RecordOf(followed)) listing.add(name, &*record);
    };
    if (pattern_.matches(".")) add(host_, ".");
    if (pattern_.matches("..")) {
      if (auto parent = Locate(folder_.parent()); parent && parent->exists) add(*parent, "..");
    }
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

  FolderListing listing;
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
    if (auto record = RecordOf(*entry)) listing.add(entry->name, &*record);
  } else {
    const WindowsPath folder = path->parent();
    auto host = Locate(folder);
    if (!host) return INVALID_HANDLE_VALUE;
    if (!host->isDirectory()) return FailFind(ERROR_PATH_NOT_FOUND);
    const NamePattern matcher(pattern);
    if (!FolderReader(folder, *host, matcher).read(listing)) return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindSearch>(std::move(listing));
  if (!search->next(*findFileData)) return FailFind(ERROR_FILE_NOT_FOUND);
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
