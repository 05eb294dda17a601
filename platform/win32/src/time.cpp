// File times, DOS date-times and calendar times.
#include "win32/time.h"

#include <chrono>

#include "file_time.h"
#include "handles.h"
#include "host_errors.h"

namespace win32::detail {

// Converts between host time, 64-bit counts of 100-nanosecond ticks since 1601, calendar fields
// and packed DOS values. Nearly every conversion passes through the tick count: inputs are
// checked, turned into ticks, and only then written out as a FILETIME or split into fields. Local
// time is the same count shifted by the host's UTC offset, so a FILETIME does not itself tell
// whether it is local or UTC. Failed conversions leave the caller's output untouched.
FILETIME FileTimeFromHost(std::int64_t seconds, std::uint32_t nanoseconds) {
  // The seconds from 1970 back to 1601, as a negative number: -11,644,473,600. Host times before
  // that clamp to FILETIME zero.
  const std::int64_t earliest = -static_cast<std::int64_t>(kUnixEpochTicks / kTicksPerSecond);
  if (seconds < earliest) return FILETIME{0, 0};
  // Subtracting the negative start moves the origin to 1601, so host second 0 becomes
  // 11,644,473,600 seconds of ticks. A remainder below 100 nanoseconds is dropped: 250 adds 2
  // ticks.
  const auto ticks = static_cast<ULONGLONG>(seconds - earliest) * kTicksPerSecond + nanoseconds / 100;
  return FileTimeOfTicks(ticks);
}

timespec HostTimeFromFileTime(const FILETIME& time) {
  const ULONGLONG ticks = TicksOf(time);
  timespec host{};
  // Both quotients are made signed before subtracting, since times before 1970 give negative
  // seconds. The nanoseconds come from the remainder and stay non-negative even then.
  host.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) -
                                    static_cast<std::int64_t>(kUnixEpochTicks / kTicksPerSecond));
  host.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return host;
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

using namespace std::chrono;

constexpr ULONGLONG kTicksPerDay = 86'400 * kTicksPerSecond;
constexpr sys_days kFileTimeEpoch = sys_days{year{1601} / January / 1};
// FILETIME values from 2^63 on are refused by the calendar conversions.
constexpr ULONGLONG kLargestCalendarTicks = 0x7FFFFFFFFFFFFFFF;

// The host's offset from UTC, in seconds, at the UTC instant `utcSeconds` (Unix time).
long LocalOffsetAt(time_t utcSeconds) {
  tm local{};
  // When the host cannot convert the instant, local time is treated as UTC.
  if (!localtime_r(&utcSeconds, &local)) return 0;
  return local.tm_gmtoff;
}

std::int64_t UnixSecondsOf(ULONGLONG ticks) {
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - static_cast<std::int64_t>(kUnixEpochTicks / kTicksPerSecond);
}

// Only ever clears `ok`, so the caller must start it as true and discard the result once it is
// false. Shifting tick 0 by -3600 seconds is such a case.
ULONGLONG AddSeconds(ULONGLONG ticks, long seconds, bool& ok) {
  const std::int64_t delta = static_cast<std::int64_t>(seconds) * static_cast<std::int64_t>(kTicksPerSecond);
  if (delta < 0 && ticks < static_cast<ULONGLONG>(-delta)) ok = false;
  // A negative delta wraps to a large unsigned value, and the modular addition then subtracts it.
  return ticks + static_cast<ULONGLONG>(delta);
}

bool ValidCalendarTime(int yearValue, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second, unsigned milliseconds) {
  // ok() knows month lengths and leap years, so 29 February 2023 is refused. The parameters hide
  // the chrono names, hence the full qualification.
  const year_month_day date{year{yearValue}, std::chrono::month{month}, std::chrono::day{day}};
  return date.ok() && hour < 24 && minute < 60 && second < 60 && milliseconds < 1000;
}

// Needs a valid date from 1601 on, as an earlier one would turn the day count into a huge unsigned
// number. 2 January 1601 at 01:00 gives one day plus 3600 seconds, or 900,000,000,000 ticks.
ULONGLONG TicksOfCalendar(int yearValue, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second, unsigned milliseconds) {
  const sys_days date{year{yearValue} / std::chrono::month{month} / std::chrono::day{day}};
  const auto days = static_cast<ULONGLONG>((date - kFileTimeEpoch).count());
  return days * kTicksPerDay + ((hour * 60ULL + minute) * 60ULL + second) * kTicksPerSecond +
         milliseconds * (kTicksPerSecond / 1000);
}

FILETIME Now() {
  const auto sinceUnix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return FileTimeFromHost(sinceUnix / 1'000'000'000, static_cast<std::uint32_t>(sinceUnix % 1'000'000'000));
}

}  // namespace

extern "C" {

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) return Fail(ERROR_INVALID_PARAMETER);
  const ULONGLONG ticks = TicksOf(*fileTime);
  bool ok = true;
  // The offset is looked up at the UTC instant itself, so one lookup is enough. At UTC+2 it adds
  // 7200 seconds.
  const ULONGLONG local = AddSeconds(ticks, LocalOffsetAt(static_cast<time_t>(UnixSecondsOf(ticks))), ok);
  if (!ok) return Fail(ERROR_INVALID_PARAMETER);
  *localFileTime = FileTimeOfTicks(local);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  if (!localFileTime || !fileTime) return Fail(ERROR_INVALID_PARAMETER);
  const ULONGLONG local = TicksOf(*localFileTime);
  // The offset that applies is the one in force at the UTC instant; guess it from the local
  // reading, then correct once (this settles every instant outside a clock change's hour).
  const auto localSeconds = static_cast<time_t>(UnixSecondsOf(local));
  long offset = LocalOffsetAt(localSeconds);
  // Take a zone going from UTC-5 to UTC-4 at 07:00 UTC, and a local reading of 03:30 that day. The
  // first guess, at 03:30 UTC, is -5; the second looks at 08:30 UTC and finds -4, giving the right
  // 07:30 UTC.
  offset = LocalOffsetAt(localSeconds - offset);
  bool ok = true;
  const ULONGLONG utc = AddSeconds(local, -offset, ok);
  if (!ok) return Fail(ERROR_INVALID_PARAMETER);
  *fileTime = FileTimeOfTicks(utc);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime) return Fail(ERROR_INVALID_PARAMETER);
  const ULONGLONG ticks = TicksOf(*fileTime);
  if (ticks > kLargestCalendarTicks) return Fail(ERROR_INVALID_PARAMETER);
  // Whole days pick the date and the remainder the time of day. Tick 0 is Monday, 1 January 1601,
  // at midnight.
  const sys_days date = kFileTimeEpoch + days{static_cast<std::int64_t>(ticks / kTicksPerDay)};
  const year_month_day calendar{date};
  const ULONGLONG withinDay = ticks % kTicksPerDay;
  const ULONGLONG seconds = withinDay / kTicksPerSecond;
  systemTime->wYear = static_cast<WORD>(static_cast<int>(calendar.year()));
  systemTime->wMonth = static_cast<WORD>(static_cast<unsigned>(calendar.month()));
  // c_encoding counts from Sunday as 0, the numbering wDayOfWeek uses.
  systemTime->wDayOfWeek = static_cast<WORD>(weekday{date}.c_encoding());
  systemTime->wDay = static_cast<WORD>(static_cast<unsigned>(calendar.day()));
  systemTime->wHour = static_cast<WORD>(seconds / 3600);
  systemTime->wMinute = static_cast<WORD>(seconds / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(seconds % 60);
  // Ticks below a millisecond are cut off, so converting back with SystemTimeToFileTime can give a
  // slightly earlier time.
  systemTime->wMilliseconds = static_cast<WORD>(withinDay % kTicksPerSecond / (kTicksPerSecond / 1000));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (!systemTime || !fileTime) return Fail(ERROR_INVALID_PARAMETER);
  const SYSTEMTIME& t = *systemTime;
  // The upper year keeps the result within kLargestCalendarTicks, so FileTimeToSystemTime can read
  // it back. wDayOfWeek is ignored.
  if (t.wYear < 1601 || t.wYear > 30827 ||
      !ValidCalendarTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds))
    return Fail(ERROR_INVALID_PARAMETER);
  *fileTime = FileTimeOfTicks(TicksOfCalendar(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
  return TRUE;
}

// A DOS date packs the year since 1980 (7 bits), month and day; a DOS time the hour, minute and
// seconds halved. Neither carries a time zone: the FILETIME is taken as it stands.
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* fatDate, WORD* fatTime) {
  SYSTEMTIME t{};
  // A null `fileTime` is caught inside FileTimeToSystemTime.
  if (!fatDate || !fatTime || !FileTimeToSystemTime(fileTime, &t)) return Fail(ERROR_INVALID_PARAMETER);
  // Seven bits hold 0 to 127 years after 1980, so 2107 is the last that fits.
  if (t.wYear < 1980 || t.wYear > 2107) return Fail(ERROR_INVALID_PARAMETER);
  *fatDate = static_cast<WORD>(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
  *fatTime = static_cast<WORD>((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
  return TRUE;
}

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
  if (!fileTime) return Fail(ERROR_INVALID_PARAMETER);
  // For example, 0x5821 unpacks to 44, 1 and 1, which is 1 January 2024, and time 0xBF7D to
  // 23:59:58.
  const int yearValue = 1980 + (fatDate >> 9);
  const unsigned month = (fatDate >> 5) & 0x0F;
  const unsigned day = fatDate & 0x1F;
  const unsigned hour = fatTime >> 11;
  const unsigned minute = (fatTime >> 5) & 0x3F;
  const unsigned second = (fatTime & 0x1F) * 2u;
  // The bit fields can hold impossible values, such as month 0 or 15, hour 31 or second 62. An
  // all-zero date fails here because its month and day are 0.
  if (!ValidCalendarTime(yearValue, month, day, hour, minute, second, 0)) return Fail(ERROR_INVALID_PARAMETER);
  *fileTime = FileTimeOfTicks(TicksOfCalendar(yearValue, month, day, hour, minute, second, 0));
  return TRUE;
}

// Both pointers must be valid. The counts are compared rather than subtracted, as their difference
// may not fit in a LONG.
LONG CompareFileTime(const FILETIME* fileTime1, const FILETIME* fileTime2) {
  const ULONGLONG a = TicksOf(*fileTime1);
  const ULONGLONG b = TicksOf(*fileTime2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

void GetSystemTime(SYSTEMTIME* systemTime) {
  const FILETIME now = Now();
  FileTimeToSystemTime(&now, systemTime);
}

void GetLocalTime(SYSTEMTIME* systemTime) {
  const FILETIME now = Now();
  // Starts at zero, so a failed local conversion would show as the start of 1601 rather than as
  // random fields.
  FILETIME local{};
  FileTimeToLocalFileTime(&now, &local);
  FileTimeToSystemTime(&local, systemTime);
}

}  // extern "C"
