// A program's string table: user texts by number.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "win32/types.h"

namespace formkit {

class StringTable {
 public:
  StringTable(std::initializer_list<std::pair<const UINT, std::string>> entries) : texts_(entries) {}

  // The text of `id`; empty when the table has none.
  std::string Load(UINT id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  bool Contains(UINT id) const { return texts_.count(id) != 0; }

 private:
  std::map<UINT, std::string> texts_;
};

}  // namespace formkit
