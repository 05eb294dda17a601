// Whole-file reads and replacing writes for workbook files (host paths).
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace spreadsheet {

// The bytes of a regular file of at most `limit` bytes; WorkbookError otherwise.
std::string ReadWholeFile(const QString& path, std::int64_t limit);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`, so a
// reader sees the old file or the new one, never a mix. An existing file keeps its permissions.
// On failure the temporary file is removed, `path` is untouched and WorkbookError is raised.
void ReplaceFileAtomically(const QString& path, std::string_view bytes);

}  // namespace spreadsheet
