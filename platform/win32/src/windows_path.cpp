// Parsing and folding of Windows paths.
#include "windows_path.h"

#include <algorithm>

#include "handles.h"
#include "win32/machine.h"
#include "win32/paths.h"

namespace win32::detail {
namespace {

// Anything longer cannot fold down to a valid path; refuse it before doing any work on it.
constexpr std::size_t kMaxInputLength = 32767;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrive(std::string_view text) { return text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0]); }

// Windows drops trailing dots and spaces from a name ("name." opens "name").
std::string_view TrimTrailingDotsAndSpaces(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

bool IsValidPatternName(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return !IsWildcard(c) && (byte < 0x20 || std::string_view("\\/:\"<>|").find(c) != std::string_view::npos);
  });
}

// Appends the components of `text` to `path`, folding "." and "..": ".." never climbs above the
// root. Returns the error for a bad component, ERROR_SUCCESS otherwise.
DWORD AppendComponents(WindowsPath& path, std::string_view text, PathUse use) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsPathSeparator(text[end])) ++end;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  path.trailingSeparator = !text.empty() && IsPathSeparator(text.back());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool patternName = use == PathUse::Pattern && i + 1 == pieces.size();
    std::string_view piece = pieces[i];
    if (piece == ".") continue;
    if (piece == "..") {
      if (!path.parts.empty()) path.parts.pop_back();
      continue;
    }
    if (!patternName) piece = TrimTrailingDotsAndSpaces(piece);
    if (piece.empty()) continue;  // "...", " ": nothing left to name
    if (piece.size() > kMaxNameLength) return ERROR_FILENAME_EXCED_RANGE;
    const bool valid = patternName ? IsValidPatternName(piece) : win32::IsValidWindowsName(piece);
    if (!valid) return ERROR_INVALID_NAME;
    path.parts.emplace_back(piece);
  }
  return ERROR_SUCCESS;
}

// The machine's current folder; it was stored normalized, so it parses without help.
WindowsPath CurrentFolder() {
  const std::string current = Machine::current().currentDirectory();
  WindowsPath folder;
  if (HasDrive(current)) {
    folder.drive = FoldCase(current[0]);
    if (AppendComponents(folder, std::string_view(current).substr(2), PathUse::Entry) == ERROR_SUCCESS)
      return folder;
  }
  return WindowsPath{};  // a damaged setting: fall back to C:\ rather than fail every relative path
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

bool ListsBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(FoldCase(a[i]));
    const auto y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string WindowsPath::text() const {
  std::string result{drive, ':'};
  if (parts.empty()) return result + '\\';
  for (const auto& part : parts) {
    result += '\\';
    result += part;
  }
  return result;
}

WindowsPath WindowsPath::parent() const {
  WindowsPath result{drive, parts, false};
  if (!result.parts.empty()) result.parts.pop_back();
  return result;
}

std::optional<WindowsPath> ParseWindowsPath(std::string_view text, PathUse use) {
  if (text.empty()) {
    SetError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  if (text.size() > kMaxInputLength) {
    SetError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  WindowsPath path;
  std::string_view rest = text;
  if (HasDrive(text)) {
    rest.remove_prefix(2);
    const char drive = FoldCase(text[0]);
    const bool rooted = !rest.empty() && IsPathSeparator(rest.front());
    if (!rooted) {
      // "D:name" is relative to the current folder when that is on D:, else to D:'s root.
      WindowsPath current = CurrentFolder();
      if (current.drive == drive) path = std::move(current);
    }
    path.drive = drive;
  } else if (IsPathSeparator(text.front())) {
    path.drive = CurrentFolder().drive;
  } else {
    path = CurrentFolder();
  }
  if (const DWORD error = AppendComponents(path, rest, use); error != ERROR_SUCCESS) {
    SetError(error);
    return std::nullopt;
  }
  if (path.text().size() > kMaxPathLength) {
    SetError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  return path;
}

}  // namespace win32::detail
