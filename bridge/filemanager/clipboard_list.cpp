/*
 * Keeps paths in the order added, with a read cursor, a side and a source, which Reset replaces
 * together.
 */
#include "clipboard_list.h"

namespace orvex {

void ClipboardList::Clear() { Reset(kNoSide); }

void ClipboardList::Reset(LONG side) {
  side_ = side;
  cursor_ = 0;
  paths_.clear();
  source_ = {};
}

int ClipboardList::Add(std::string path) {
  paths_.push_back(std::move(path));
  return static_cast<int>(paths_.size()) - 1;
}

bool ClipboardList::Next(std::string& path) {
  // The cursor stays at the end, so further calls keep failing until Rewind, Reset or a new Add.
  if (cursor_ >= paths_.size()) {
    path.clear();
    return false;
  }
  path = paths_[cursor_++];
  return true;
}

}  // namespace orvex
