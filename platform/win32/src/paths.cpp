// Windows paths to host paths: drive letters, mounts and case-insensitive lookup.
#include "win32/paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "attribute_store.h"
#include "handles.h"
#include "host_entry.h"
#include "host_errors.h"
#include "name_cache.h"
#include "win32/machine.h"
#include "win32/sync.h"

namespace win32 {
namespace detail {
namespace {

namespace fs = std::filesystem;

struct Mount {
  WindowsPath path;
  fs::path host;
};

// The machine's mounts, parsed once: its settings do not change after it is made.
struct MountTable {
  std::once_flag parsed;
  std::vector<Mount> mounts;
};

const std::vector<Mount>& Mounts(Machine& machine) {
  auto& table = machine.local<MountTable>();
  std::call_once(table.parsed, [&] {
    const DWORD savedError = GetLastError();
    for (const auto& [windowsFolder, host] : machine.settings().mounts) {
      // Only absolute folders below a drive root can be mounts.
      const bool absolute = windowsFolder.size() >= 3 && windowsFolder[1] == ':' && IsPathSeparator(windowsFolder[2]);
      if (!absolute) continue;
      auto path = ParseWindowsPath(windowsFolder);
      if (path && !path->parts.empty()) table.mounts.push_back({std::move(*path), host});
    }
    SetLastError(savedError);
  });
  return table.mounts;
}

bool StartsWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
  return prefix.size() <= parts.size() &&
         std::equal(prefix.begin(), prefix.end(), parts.begin(), EqualIgnoringCase);
}

// The longest mount that holds `path`, if any.
const Mount* MountHolding(Machine& machine, const WindowsPath& path) {
  const Mount* best = nullptr;
  for (const auto& mount : Mounts(machine)) {
    if (mount.path.drive != path.drive || !StartsWith(path.parts, mount.path.parts)) continue;
    if (!best || mount.path.parts.size() > best->path.parts.size()) best = &mount;
  }
  return best;
}

// Completes `entry` with its last component `name`, looked for in the host folder `folder` (found
// already; `folderInfo` is its stat when known).
void FinishInFolder(HostEntry& entry, fs::path folder, const struct stat* folderInfo, const std::string& name) {
  entry.folderFound = true;
  entry.folderKnown = folderInfo != nullptr;
  if (folderInfo) entry.folderInfo = *folderInfo;
  struct stat info {};
  auto actual = FindName(folder, folderInfo, name, info);
  entry.exists = actual.has_value();
  if (actual) entry.info = info;
  entry.name = actual ? std::move(*actual) : name;
  entry.host = std::move(folder) / entry.name;
}

}  // namespace

std::optional<std::string> FindName(const fs::path& folder, const struct stat* folderInfo, const std::string& name,
                                    struct stat& info) {
  if (IsReservedName(name)) return std::nullopt;
  if (lstat((folder / name).c_str(), &info) == 0) return name;
  if (errno != ENOENT) return std::nullopt;
  struct stat folderStat {};
  if (!folderInfo) {
    if (stat(folder.c_str(), &folderStat) != 0) return std::nullopt;
    folderInfo = &folderStat;
  }
  auto actual = NameIgnoringCase(folder, *folderInfo, name);
  if (!actual || lstat((folder / *actual).c_str(), &info) != 0) return std::nullopt;
  return actual;
}

std::optional<HostEntry> Locate(const WindowsPath& path) {
  Machine& machine = Machine::current();
  auto root = machine.driveRoot(path.drive);
  if (!root) {
    SetError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  HostEntry entry;
  entry.path = path;
  fs::path host = *root;
  std::size_t consumed = 0;
  if (const Mount* mount = MountHolding(machine, path)) {
    host = mount->host;
    consumed = mount->path.parts.size();
  }
  if (consumed == path.parts.size()) {
    entry.isRoot = true;
    entry.folderFound = true;
    entry.host = host;
    entry.name = path.parts.empty() ? std::string() : path.parts.back();
    entry.exists = stat(host.c_str(), &entry.info) == 0 && S_ISDIR(entry.info.st_mode);
    return entry;
  }
  struct stat folderInfo {};  // of `host` once a step found it; the root's is read when needed
  bool haveFolderInfo = false;
  for (std::size_t i = consumed; i < path.parts.size(); ++i) {
    if (i + 1 == path.parts.size()) {
      FinishInFolder(entry, std::move(host), haveFolderInfo ? &folderInfo : nullptr, path.parts[i]);
      return entry;
    }
    struct stat info {};
    auto name = FindName(host, haveFolderInfo ? &folderInfo : nullptr, path.parts[i], info);
    entry.folderKnown = haveFolderInfo;
    entry.folderInfo = folderInfo;
    if (!name) return entry;
    host /= *name;
    if (!S_ISDIR(info.st_mode)) return entry;  // a file or a link on the way leads nowhere
    folderInfo = info;
    haveFolderInfo = true;
  }
  return entry;
}

namespace {

// The host path of `path` with every name as written, beneath its drive or the mount that holds
// it; nothing when the drive is not mapped or a name is reserved. `mount` is that mount, if any.
std::optional<std::string> HostPathAsWritten(const WindowsPath& path, const Mount** mount = nullptr) {
  Machine& machine = Machine::current();
  const auto root = machine.driveRoot(path.drive);
  if (!root) return std::nullopt;
  std::string host = root->string();
  std::size_t consumed = 0;
  const Mount* holding = MountHolding(machine, path);
  if (holding) {
    host = holding->host.string();
    consumed = holding->path.parts.size();
  }
  if (mount) *mount = holding;
  for (std::size_t i = consumed; i < path.parts.size(); ++i) {
    if (IsReservedName(path.parts[i])) return std::nullopt;
    host += '/';
    host += path.parts[i];
  }
  return host;
}

// openat2 refusing every symbolic link on the way; -1 where the kernel has no openat2 (before 5.6).
int OpenWithoutLinks(const std::string& host, int flags, mode_t mode = 0) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) return -1;
  open_how how{};
  how.flags = std::uint64_t(flags | O_CLOEXEC | O_NOFOLLOW);  // O_PATH takes no other flag
  how.mode = mode;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = int(syscall(SYS_openat2, AT_FDCWD, host.c_str(), &how, sizeof how));
  if (fd < 0 && errno == ENOSYS) missing = true;
  return fd;
}

}  // namespace

int OpenPlainFileAsWritten(const WindowsPath& path, int flags) {
  if (path.parts.empty()) return -1;
  const auto host = HostPathAsWritten(path);
  if (!host) return -1;
  // Devices and pipes are never opened. The check may pass through a link; the open then refuses.
  struct stat info {};
  if (lstat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return OpenWithoutLinks(*host, flags | O_NOCTTY | O_NONBLOCK);
}

int OpenFolderAsWritten(const WindowsPath& folder, int flags, mode_t mode) {
  const auto host = HostPathAsWritten(folder);
  return host ? OpenWithoutLinks(*host, flags | O_DIRECTORY, mode) : -1;
}

std::optional<FolderAsWritten> OpenFolderOfAsWritten(const WindowsPath& path) {
  if (path.parts.empty()) return std::nullopt;
  const Mount* mount = nullptr;
  auto host = HostPathAsWritten(path, &mount);
  // A mount point stands in its folder's place on the host: it is found by the full lookup.
  if (!host || (mount && mount->path.parts.size() == path.parts.size())) return std::nullopt;
  FolderAsWritten folder;
  folder.name = path.parts.back();
  folder.host = host->substr(0, host->size() - folder.name.size() - 1);
  folder.fd = OpenWithoutLinks(folder.host, O_PATH | O_DIRECTORY);
  if (folder.fd < 0) return std::nullopt;
  if (fstat(folder.fd, &folder.info) != 0) {
    close(folder.fd);
    return std::nullopt;
  }
  return folder;
}

std::optional<HostEntry> Locate(const char* windowsPath, PathUse use) {
  if (!windowsPath) {
    SetError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto path = ParseWindowsPath(windowsPath, use);
  if (!path) return std::nullopt;
  return Locate(*path);
}

std::optional<HostEntry> LocateBeside(const HostEntry& sibling, const char* windowsPath) {
  if (!windowsPath) {
    SetError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto path = ParseWindowsPath(windowsPath);
  if (!path) return std::nullopt;
  // Only the same folder written the same way is the same folder: a name equal but for case may
  // stand beside one that matches exactly, and a mount point in the folder is a folder of its own.
  const WindowsPath folder = sibling.path.parent();
  const bool inFolder = sibling.exists && !sibling.isRoot && path->drive == folder.drive &&
                        path->parts.size() == sibling.path.parts.size() &&
                        std::equal(folder.parts.begin(), folder.parts.end(), path->parts.begin());
  Machine& machine = Machine::current();
  if (!inFolder || MountHolding(machine, *path) != MountHolding(machine, folder)) return Locate(*path);
  HostEntry entry;
  entry.path = std::move(*path);
  FinishInFolder(entry, sibling.host.parent_path(), sibling.folderKnown ? &sibling.folderInfo : nullptr,
                 entry.path.parts.back());
  return entry;
}

bool KnownWithoutSideStore(const HostEntry& entry) {
  if (!entry.folderKnown) return false;
  const auto holds = CachedFolderHolds(entry.folderInfo, SideStoreFileName());
  return holds && !*holds;
}

BOOL FailMissing(const HostEntry& entry) {
  return Fail(entry.folderFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

std::vector<std::pair<std::string, fs::path>> MountsInside(const WindowsPath& folder) {
  std::vector<std::pair<std::string, fs::path>> inside;
  for (const auto& mount : Mounts(Machine::current())) {
    if (mount.path.drive == folder.drive && mount.path.parts.size() == folder.parts.size() + 1 &&
        StartsWith(mount.path.parts, folder.parts))
      inside.emplace_back(mount.path.parts.back(), mount.host);
  }
  return inside;
}

}  // namespace detail

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && !detail::IsPathSeparator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

std::optional<std::filesystem::path> ResolvePath(std::string_view windowsPath) {
  auto path = detail::ParseWindowsPath(windowsPath);
  if (!path) return std::nullopt;
  auto entry = detail::Locate(*path);
  if (!entry) return std::nullopt;
  if (!entry->folderFound) {
    detail::SetError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return entry->host;
}

std::optional<std::string> NormalizePath(std::string_view windowsPath) {
  auto path = detail::ParseWindowsPath(windowsPath);
  if (!path) return std::nullopt;
  return path->text();
}

std::optional<std::string> PathInsideFolder(std::string_view path, std::string_view folder) {
  const auto absolute = [](std::string_view text) {
    return text.size() >= 3 && text[1] == ':' && detail::IsPathSeparator(text[2]);
  };
  if (!absolute(path) || !absolute(folder)) return std::nullopt;
  const DWORD savedError = GetLastError();
  const auto inner = detail::ParseWindowsPath(path);
  const auto outer = detail::ParseWindowsPath(folder);
  SetLastError(savedError);
  if (!inner || !outer || inner->drive != outer->drive || !detail::StartsWith(inner->parts, outer->parts))
    return std::nullopt;
  std::string below;
  for (std::size_t i = outer->parts.size(); i < inner->parts.size(); ++i)
    below = below.empty() ? inner->parts[i] : JoinPath(below, inner->parts[i]);
  return below;
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), detail::FoldCase);
  return upper;
}

bool IsValidWindowsName(std::string_view name) {
  if (name.empty() || name.size() > detail::kMaxNameLength || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
  });
}

}  // namespace win32
