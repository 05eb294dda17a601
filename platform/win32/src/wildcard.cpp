// Windows wildcard matching.
#include "wildcard.h"

#include "windows_path.h"

namespace win32::detail {
namespace {

// Walks pattern and name from the front and succeeds only when both run out together. Only '*'
// recurses: it tries the rest of the pattern on each tail of the name, the empty one included.
bool Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const char c = pattern.front();
    if (c == '*') {
      while (!pattern.empty() && pattern.front() == '*') pattern.remove_prefix(1);
      if (pattern.empty()) return true;
      for (std::size_t skip = 0; skip <= name.size(); ++skip)
        if (Match(pattern, name.substr(skip))) return true;
      return false;
    }
    if (c == '?') {
      pattern.remove_prefix(1);
      if (!name.empty() && name.front() != '.') name.remove_prefix(1);
      continue;
    }
    const bool dotBeforeWildcard = c == '.' && pattern.size() > 1 && (pattern[1] == '*' || pattern[1] == '?');
    // The dot is dropped only once the name has run out; the wildcard after it then matches the
    // empty rest.
    if (dotBeforeWildcard && name.empty()) {
      pattern.remove_prefix(1);
      continue;
    }
    if (name.empty() || FoldCase(name.front()) != FoldCase(c)) return false;
    pattern.remove_prefix(1);
    name.remove_prefix(1);
  }
  return name.empty();
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  everything_ = pattern == "*" || pattern == "*.*";
  // A lone "." stays literal, while "*." is stored as "*" with the no-dot rule.
  if (!everything_ && pattern.size() > 1 && pattern.back() == '.') {
    onlyWithoutDot_ = true;
    while (!pattern.empty() && pattern.back() == '.') pattern.remove_suffix(1);
  }
  pattern_ = pattern;
}

bool NamePattern::matches(std::string_view name) const {
  if (everything_) return true;
  if (onlyWithoutDot_ && name.find('.') != std::string_view::npos) return false;
  return Match(pattern_, name);
}

bool NamePattern::HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace win32::detail
