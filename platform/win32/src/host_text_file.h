// Whole-file reads and atomic replacement of small host text files (profiles and the like).
#pragma once

#include <filesystem>
#include <string>

#include "win32/types.h"

namespace win32::detail {

// Larger files are refused rather than read into memory.
constexpr std::uintmax_t kMaxTextFileSize = 16 * 1024 * 1024;

// ERROR_SUCCESS with the file's bytes in `text`, or the Win32 error (ERROR_FILE_NOT_FOUND, ...).
DWORD ReadTextFile(const std::filesystem::path& file, std::string& text);

// Writes `text` to a temporary file beside `file` and renames it into place, so a reader sees the
// old or the new content, never a mix. An existing file's permissions and user extended
// attributes are carried over; a read-only one (no owner write permission) is refused
// (ERROR_ACCESS_DENIED).
DWORD ReplaceTextFile(const std::filesystem::path& file, const std::string& text);

}  // namespace win32::detail
