// Windows wildcard matching of one name, ignoring case.
//
//   "*" and "*.*"   every name, with or without a dot
//   '*'             any run of characters
//   '?'             one character other than '.'; at a '.' or at the end of the name it matches
//                   nothing, so "???.txt" finds "ab.txt" and "a?" finds "a"
//   ".*", ".?"      a '.', or nothing at the end of the name: "~fake~.*" finds "~fake~"
//   trailing '.'    names without a dot: "*." finds "README", "abc." finds "abc"
#pragma once

#include <string>
#include <string_view>

namespace win32::detail {

class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);
  bool matches(std::string_view name) const;

  static bool HasWildcards(std::string_view text);

 private:
  std::string pattern_;
  bool everything_ = false;
  bool onlyWithoutDot_ = false;
};

}  // namespace win32::detail
