// The cable's driver file and the check that an INF file Windows stored belongs to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cableclean {

// The driver file name, as the older family's "NTMPDriver" and the INF files name it.
inline constexpr std::string_view kDriverFileName = "kvrmx.sys";
// The most of an INF file the check reads; a larger file is left alone.
inline constexpr std::size_t kMaxInfBytes = 1u << 20;

// ASCII letters compared without regard to case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// True when the part of `path` after its last '\' is the driver file name, without regard to case.
bool NamesDriverFile(std::string_view path);
// True for a plain file name (no '\', '/' or ':', not "." or "..") of the form oem*.inf, the names
// Windows gives the INF files it stores.
bool IsStoredInfName(std::string_view name);
// True when a field of a non-comment line names the driver file (NamesDriverFile). Fields are
// separated by ',', '=', '"' and blanks; ';' starts a comment.
bool InfNamesDriverFile(std::string_view text);
// The text of a file at `windowsPath`, or nullopt when it cannot be read, is larger than
// kMaxInfBytes or holds NUL bytes (not a text INF).
std::optional<std::string> ReadInfText(const std::string& windowsPath);

}  // namespace cableclean
