// Case-insensitive name lookup without reading the whole folder each time.
//
// A name that is not on the host as written is looked for among the folder's entries ignoring
// case. Reading the folder for each such name makes every new file in a folder of n entries cost
// O(n), and filling a folder O(n²). So the names of folders looked at are kept, by folder identity
// (device and inode), and watched with inotify: every change to a watched folder, by this process
// or by any other, is queued by the kernel before the call that made it returns, and the queue is
// read before each answer, so an answer never misses a change that happened before it was asked.
// Only file systems whose changes all pass through this kernel are cached; elsewhere, and when
// inotify is not available, the folder is read as before.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win32::detail {

// The entry of `folder` that equals `name` but for case, the first in listing order; nothing when
// there is none. `folderInfo` is the folder's stat (it names the folder the caller found).
// Reserved names (the attribute side store) are never answered.
std::optional<std::string> NameIgnoringCase(const std::filesystem::path& folder, const struct stat& folderInfo,
                                            std::string_view name);

// What a new entry `name` of `folder` would meet, both as of one moment: the entry equal to it but
// for case (as NameIgnoringCase answers), and whether the folder is known to hold no attribute side
// store (false when the cache does not know the folder).
struct NewNameCheck {
  std::optional<std::string> taken;
  bool withoutSideStore = false;
};
NewNameCheck CheckNewName(const std::filesystem::path& folder, const struct stat& folderInfo, std::string_view name);

// Whether `folder` holds an entry named exactly `name`, when the cache knows the folder; nothing
// when it does not (the caller then asks the host).
std::optional<bool> CachedFolderHolds(const struct stat& folderInfo, std::string_view name);

}  // namespace win32::detail
