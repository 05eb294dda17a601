// The find searches the peer opened here, by the numbers the peer knows them by. A number is only
// ever what this table handed out, so a stale or invented one is refused instead of used.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

#include "win32/types.h"

namespace command {

class FindTable {
 public:
  // Searches the peer may hold open at once: each holds a folder open here.
  static constexpr std::size_t kMostSearches = 256;

  // A number for a new search, never 0 or 0xFFFFFFFF; 0 when the table is full (the caller still
  // owns the search then).
  DWORD Add(HANDLE search);
  // The search, or INVALID_HANDLE_VALUE for a number this table does not hold.
  HANDLE Lookup(DWORD number) const;
  // Closes one search; false when the number is unknown.
  bool Close(DWORD number);
  // Closes every search: the peer that opened them is gone.
  void CloseAll();

 private:
  mutable std::mutex mutex_;
  std::map<DWORD, HANDLE> searches_;
  DWORD next_ = 1;
};

}  // namespace command
