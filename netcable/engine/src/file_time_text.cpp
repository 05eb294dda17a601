/*
 * Turns a file's last-write time into local time text such as "2024/03/07  09:05", either in the
 * caller's buffer or as a string of its own.
 */
#include "norvalis/file_time_text.h"

#include "win32/time.h"

namespace norvalis {
namespace {

// `value` in `width` digits at least, zero-filled; returns the end. Integers only: no locale reaches
// this text.
char* PutDigits(char* at, unsigned value, int width) {
  char digits[8];
  int length = 0;
  // Digits come out lowest first and are copied back reversed: 7 at width 2 is held as "70" and
  // written as "07".
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && length < static_cast<int>(sizeof digits));
  while (length < width) digits[length++] = '0';
  while (length > 0) *at++ = digits[--length];
  return at;
}

}  // namespace

std::string_view FileTimeText(const FILETIME& lastWrite, char (&room)[kFileTimeTextRoom]) {
  FILETIME local{};
  SYSTEMTIME time{};
  // A time that can't be converted gives an empty text.
  if (!FileTimeToLocalFileTime(&lastWrite, &local) || !FileTimeToSystemTime(&local, &time)) return {};
  char* at = PutDigits(room, time.wYear, 4);
  *at++ = '/';
  at = PutDigits(at, time.wMonth, 2);
  *at++ = '/';
  at = PutDigits(at, time.wDay, 2);
  *at++ = ' ';
  *at++ = ' ';
  at = PutDigits(at, time.wHour, 2);
  *at++ = ':';
  at = PutDigits(at, time.wMinute, 2);
  return std::string_view(room, static_cast<std::size_t>(at - room));
}

std::string FileTimeText(const FILETIME& lastWrite) {
  char room[kFileTimeTextRoom];
  // The inner view points into `room`, so the text is copied before `room` goes.
  return std::string(FileTimeText(lastWrite, room));
}

}  // namespace norvalis
