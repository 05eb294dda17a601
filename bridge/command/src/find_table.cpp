/*
 * Keeps search handles in a map under one mutex and closes them only after releasing it.
 */
#include "find_table.h"

#include "win32/files.h"

namespace command {

DWORD FindTable::Add(HANDLE search) {
  std::lock_guard lock(mutex_);
  if (searches_.size() >= kMostSearches) return 0;
  while (next_ == 0 || next_ == 0xFFFFFFFF || searches_.count(next_)) ++next_;
  // After 0xFFFFFFFE the loop skips 0xFFFFFFFF and 0, then any number from 1 up that is still
  // held.
  const DWORD number = next_++;
  searches_.emplace(number, search);
  return number;
}

HANDLE FindTable::Lookup(DWORD number) const {
  std::lock_guard lock(mutex_);
  auto it = searches_.find(number);
  return it == searches_.end() ? INVALID_HANDLE_VALUE : it->second;
}

bool FindTable::Close(DWORD number) {
  HANDLE search;
  {
    std::lock_guard lock(mutex_);
    auto it = searches_.find(number);
    if (it == searches_.end()) return false;
    search = it->second;
    // Erased under the lock, so two calls cannot both close this handle.
    searches_.erase(it);
  }
  FindClose(search);
  return true;
}

void FindTable::CloseAll() {
  std::map<DWORD, HANDLE> closing;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves an empty table, while next_ keeps counting.
    closing.swap(searches_);
  }
  for (auto& [number, search] : closing) FindClose(search);
}

}  // namespace command
