// Windows path helpers shared by the layer and by products.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {

// Joins a folder and a name with one backslash, unless the folder already ends in a backslash.
std::string JoinPath(std::string_view folder, std::string_view name);

// Resolves a Windows path ("C:\dir\name", '/' accepted too, relative to the machine's current
// folder) on the calling thread's machine: the host path of the existing entry, or of the entry
// that would be created. Sets the Win32 error and returns nothing when the path is too long,
// holds forbidden characters, names an unmapped drive or would leave the drive.
std::optional<std::filesystem::path> ResolvePath(std::string_view windowsPath);

// The canonical Windows form of a path ("C:\dir\name"), "." and ".." folded, clamped at the root.
std::optional<std::string> NormalizePath(std::string_view windowsPath);

// The part of `path` below `folder`, joined with '\': "" when `path` names the folder itself, nothing
// when it lies outside. Both must be absolute ("C:\..."); they are compared in their canonical form
// (NormalizePath: "." and ".." folded, '/' read as '\') ignoring case, so a name a peer sends leads
// nowhere but where it folds to. Leaves the Win32 error as it was.
std::optional<std::string> PathInsideFolder(std::string_view path, std::string_view folder);

// `text` with 'a'..'z' made upper case and every other byte as it stands: how Windows names compare.
std::string UpperAscii(std::string_view text);

// True when Windows could hold `name` as one path component.
bool IsValidWindowsName(std::string_view name);

}  // namespace win32
