// Host-side copies for CopyFileA and for moves between host file systems. None of them follows a
// symbolic link: a link is copied as a link, and a tree walk never enters one.
#pragma once

#include <filesystem>

namespace win32::detail {

// Copies the content, last-write time, permissions and stored attributes of the plain file
// `source` to `target`, replacing `target` when `replace` is set. False with errno set on failure,
// in which case the target is removed: one this call created, and one it had begun to replace.
bool CopyHostFile(const std::filesystem::path& source, const std::filesystem::path& target, bool replace);

// Copies the folder `source` and everything in it to the new folder `target`. On failure the
// partial copy is removed and errno says why.
bool CopyHostTree(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes `folder` and everything in it; links inside are removed, never followed.
bool RemoveHostTree(const std::filesystem::path& folder);

}  // namespace win32::detail
