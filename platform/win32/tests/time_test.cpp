// FILETIME, SYSTEMTIME and DOS date-time conversions.
#include <gtest/gtest.h>

#include <ctime>

#include "win32/windows.h"

namespace {

constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100-ns ticks since 1601

// FILETIME lists its low word first, so swapping the two halves would still compile and give wrong
// times.
FILETIME Ticks(ULONGLONG ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
// Widened to 64 bits before the shift, because shifting a 32-bit DWORD by 32 is undefined.
ULONGLONG TicksOf(const FILETIME& time) { return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime; }
ULONGLONG FromUnix(long long seconds, unsigned milliseconds = 0) {
  return kUnixEpoch + static_cast<ULONGLONG>(seconds) * 10'000'000ULL + milliseconds * 10'000ULL;
}

TEST(FileTime, CalendarConversionsBothWays) {
  // The rows sit on edges: tick 0, the Unix epoch, the leap day of 2000, and the last millisecond
  // of February 2100, which has no 29th. Weekdays count from Sunday as 0, so Tuesday is 2.
  const struct {
    ULONGLONG ticks;
    SYSTEMTIME calendar;  // year, month, day of week, day, hour, minute, second, milliseconds
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {kUnixEpoch, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {FromUnix(951827696, 789), {2000, 2, 2, 29, 12, 34, 56, 789}},
      {FromUnix(4107542399, 999), {2100, 2, 0, 28, 23, 59, 59, 999}},
  };
  for (const auto& c : cases) {
    SYSTEMTIME calendar{};
    const FILETIME time = Ticks(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&time, &calendar)) << c.ticks;
    EXPECT_EQ(calendar.wYear, c.calendar.wYear) << c.ticks;
    EXPECT_EQ(calendar.wMonth, c.calendar.wMonth) << c.ticks;
    EXPECT_EQ(calendar.wDayOfWeek, c.calendar.wDayOfWeek) << c.ticks;
    EXPECT_EQ(calendar.wDay, c.calendar.wDay) << c.ticks;
    EXPECT_EQ(calendar.wHour, c.calendar.wHour) << c.ticks;
    EXPECT_EQ(calendar.wMinute, c.calendar.wMinute) << c.ticks;
    EXPECT_EQ(calendar.wSecond, c.calendar.wSecond) << c.ticks;
    EXPECT_EQ(calendar.wMilliseconds, c.calendar.wMilliseconds) << c.ticks;
    FILETIME back{};
    // Starts from the table's calendar, not the one just computed, so each direction is checked on
    // its own.
    ASSERT_TRUE(SystemTimeToFileTime(&c.calendar, &back));
    EXPECT_EQ(TicksOf(back), c.ticks);
  }
}

TEST(FileTime, ImpossibleTimesAreRefused) {
  const SYSTEMTIME bad[] = {
      {2001, 13, 0, 1, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0}, {2001, 1, 0, 1, 24, 0, 0, 0},
      {2001, 1, 0, 1, 0, 60, 0, 0}, {2001, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const auto& calendar : bad) {
    FILETIME time{};
    // Clears the error of the previous round, which would otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&calendar, &time)) << calendar.wYear << "-" << calendar.wMonth << "-" << calendar.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // With the top bit set the count is negative as a signed 64-bit number, and is refused.
  const FILETIME tooLate = Ticks(0x8000000000000000ULL);
  SYSTEMTIME calendar{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &calendar));
}

TEST(FileTime, DosDateTimes) {
  // The date word holds years since 1980 from bit 9, the month from bit 5, then the day; the time
  // word holds hours from bit 11, minutes from bit 5, then seconds halved. So 13:45:30 ends in 15,
  // and 1.5 seconds past midnight becomes 0. The last row is the latest time that fits, 2107-12-31
  // 23:59:58.
  const struct {
    ULONGLONG ticks;
    WORD date;
    WORD time;
    ULONGLONG backTicks;  // DOS keeps even seconds and no fractions
  } cases[] = {
      {FromUnix(1715953530), ((2024 - 1980) << 9) | (5 << 5) | 17, (13 << 11) | (45 << 5) | 15, FromUnix(1715953530)},
      {FromUnix(315532801, 500), (0 << 9) | (1 << 5) | 1, 0, FromUnix(315532800)},
      {FromUnix(4354819198), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, FromUnix(4354819198)},
  };
  for (const auto& c : cases) {
    WORD date = 0, time = 0;
    const FILETIME given = Ticks(c.ticks);
    ASSERT_TRUE(FileTimeToDosDateTime(&given, &date, &time)) << c.ticks;
    EXPECT_EQ(date, c.date) << c.ticks;
    EXPECT_EQ(time, c.time) << c.ticks;
    FILETIME back{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back));
    EXPECT_EQ(TicksOf(back), c.backTicks);
  }
  WORD date = 0, time = 0;
  const FILETIME before1980 = Ticks(FromUnix(315532799));
  EXPECT_FALSE(FileTimeToDosDateTime(&before1980, &date, &time));
  FILETIME out{};
  EXPECT_FALSE(DosDateTimeToFileTime((44 << 9) | (13 << 5) | 1, 0, &out));  // month 13
}

TEST(FileTime, LocalTimeFollowsTheHostZone) {
  // January and July 2024 are both here, so a zone with summer time shows both its offsets.
  const long long instants[] = {0, 951827696, 1719835200, 1704067200};
  for (long long unixSeconds : instants) {
    const FILETIME utc = Ticks(FromUnix(unixSeconds));
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    tm broken{};
    const time_t when = static_cast<time_t>(unixSeconds);
    localtime_r(&when, &broken);
    // West of Greenwich the unsigned difference wraps, and the cast makes it negative again: five
    // hours behind gives -180,000,000,000. The offset expected is the one in force at that
    // instant.
    EXPECT_EQ(static_cast<long long>(TicksOf(local) - TicksOf(utc)), broken.tm_gmtoff * 10'000'000LL);
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(TicksOf(back), TicksOf(utc));
  }
}

TEST(FileTime, CompareAndClock) {
  // The later time has the smaller low word, 0 against 100, so comparing low words first would
  // fail here.
  const FILETIME early = Ticks(100), late = Ticks(0x100000000ULL);
  EXPECT_EQ(CompareFileTime(&early, &late), -1);
  EXPECT_EQ(CompareFileTime(&late, &early), 1);
  EXPECT_EQ(CompareFileTime(&late, &late), 0);

  SYSTEMTIME now{};
  GetSystemTime(&now);
  FILETIME nowTime{};
  ASSERT_TRUE(SystemTimeToFileTime(&now, &nowTime));
  const ULONGLONG hostNow = FromUnix(static_cast<long long>(std::time(nullptr)));
  // Takes the smaller from the larger, since an unsigned result below zero would wrap. The limit
  // is five seconds.
  EXPECT_LT(TicksOf(nowTime) > hostNow ? TicksOf(nowTime) - hostNow : hostNow - TicksOf(nowTime), 50'000'000ULL);
  SYSTEMTIME local{};
  GetLocalTime(&local);
  EXPECT_GE(local.wYear, 2024);
}

}  // namespace
