/*
 * Decides from text alone whether a path, an INF name or an INF's content belongs to the cable's
 * driver. A caller checks the name with IsStoredInfName, loads the file with ReadInfText and
 * passes the text to InfNamesDriverFile, which judges each field by NamesDriverFile. Nothing here
 * changes a file.
 */
#include "driver_files.h"

#include <algorithm>
#include <cctype>

#include "win32/files.h"
#include "win32/sync.h"

namespace cableclean {
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values, which a plain char above 127 can have.
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

bool NamesDriverFile(std::string_view path) {
  const auto slash = path.rfind('\\');
  return SameTextIgnoringCase(slash == std::string_view::npos ? path : path.substr(slash + 1), kDriverFileName);
}

bool IsStoredInfName(std::string_view name) {
  if (name.find_first_of("\\/:") != std::string_view::npos || name == "." || name == "..") return false;
  // Seven characters are "oem" and ".inf" alone, so at least one more must stand between them:
  // "oem4.inf" has eight.
  return name.size() > 7 && SameTextIgnoringCase(name.substr(0, 3), "oem") &&
         SameTextIgnoringCase(name.substr(name.size() - 4), ".inf");
}

bool InfNamesDriverFile(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The comment is cut before the line is split, so a driver named only in a comment does not
    // count.
    line = line.substr(0, line.find(';'));
    std::size_t start = 0;
    // A separator at the end of the line makes start equal to the line's size; that last pass sees
    // an empty field and stops.
    while (start <= line.size()) {
      const auto stop = line.find_first_of(",=\" \t\r", start);
      const auto field = line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
      if (!field.empty() && NamesDriverFile(field)) return true;
      if (stop == std::string_view::npos) break;
      start = stop + 1;
    }
  }
  return false;
}

std::optional<std::string> ReadInfText(const std::string& windowsPath) {
  HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  std::optional<std::string> text;
  if (low != INVALID_FILE_SIZE && high == 0 && low <= kMaxInfBytes) {
    std::string bytes(low, '\0');
    DWORD read = 0;
    // A short read is refused, so a judgement never rests on part of a file.
    if (ReadFile(file, bytes.data(), low, &read, nullptr) && read == low &&
        bytes.find('\0') == std::string::npos)
      text = std::move(bytes);
  }
  CloseHandle(file);
  return text;
}

}  // namespace cableclean
