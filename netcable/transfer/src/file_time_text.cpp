/*
 * Converts the UTC file time to local time and then to calendar fields, and formats those; if
 * either conversion fails, the text is empty.
 */
#include "norvalis/file_time_text.h"

#include <cstdio>

#include "win32/time.h"

namespace norvalis {

std::string FileTimeText(const FILETIME& lastWrite) {
  FILETIME local{};
  SYSTEMTIME time{};
  if (!FileTimeToLocalFileTime(&lastWrite, &local) || !FileTimeToSystemTime(&local, &time)) return {};
  // Even a five-digit year gives only 18 characters, so nothing is cut off and snprintf's result
  // is the stored length.
  char text[32];
  // Integers only: no locale reaches this text.
  const int length = std::snprintf(text, sizeof text, "%04u/%02u/%02u  %02u:%02u", unsigned{time.wYear},
                                   unsigned{time.wMonth}, unsigned{time.wDay}, unsigned{time.wHour}, unsigned{time.wMinute});
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace norvalis
