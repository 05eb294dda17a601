// Windows paths taken apart: drive letter and components, "." and ".." folded, names checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32::detail {

// The longest path a program may name (MAX_PATH less the terminating NUL), and the longest name.
constexpr std::size_t kMaxPathLength = MAX_PATH - 1;
constexpr std::size_t kMaxNameLength = 255;

struct WindowsPath {
  char drive = 'C';                // 'A'..'Z'
  std::vector<std::string> parts;  // below the drive root, as written (case kept)
  bool trailingSeparator = false;  // the text ended in '\' or '/'

  // "C:\dir\name"; "C:\" for the root.
  std::string text() const;
  bool isRoot() const { return parts.empty(); }
  WindowsPath parent() const;
};

enum class PathUse {
  Entry,    // every component must be a name Windows can hold
  Pattern,  // the last component may hold the wildcards '*' and '?', and keeps trailing dots
};

// Parses `text` on the calling thread's machine: relative paths start at its current folder, a
// rooted path without a drive is on the current folder's drive. Sets the Win32 error and returns
// nothing for an empty path, forbidden characters (ERROR_INVALID_NAME) or more than 259
// characters (ERROR_FILENAME_EXCED_RANGE). Drive mapping is not checked here.
std::optional<WindowsPath> ParseWindowsPath(std::string_view text, PathUse use = PathUse::Entry);

// ASCII case folding, as name lookup and wildcard matching compare names.
inline char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// Orders names as a Windows folder lists them: by upper-cased bytes, then by the bytes themselves.
bool ListsBefore(std::string_view a, std::string_view b);

bool IsPathSeparator(char c);

}  // namespace win32::detail
