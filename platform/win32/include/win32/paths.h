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

// True when Windows could hold `name` as one path component.
bool IsValidWindowsName(std::string_view name);

}  // namespace win32
