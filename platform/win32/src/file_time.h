// FILETIME (100-ns ticks since 1601-01-01 UTC) to and from host times.
#pragma once

#include <ctime>

#include "win32/types.h"

namespace win32::detail {

constexpr ULONGLONG kTicksPerSecond = 10'000'000;
// 1970-01-01 counted in ticks from 1601-01-01.
constexpr ULONGLONG kUnixEpochTicks = 116'444'736'000'000'000;

inline ULONGLONG TicksOf(const FILETIME& time) {
  return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

inline FILETIME FileTimeOfTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// Host times before 1601 become 1601-01-01.
FILETIME FileTimeFromHost(std::int64_t seconds, std::uint32_t nanoseconds);
timespec HostTimeFromFileTime(const FILETIME& time);

}  // namespace win32::detail
