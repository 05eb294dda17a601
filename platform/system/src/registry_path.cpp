/*
 * Brings the spellings of a registry path to one form: a hive name followed by the key names, in
 * the case the caller wrote them. Hive prefixes are matched on a folded copy, then the names are
 * cut from the original. This works because folding changes only ASCII letters and keeps every
 * byte in its place.
 */
#include "registry_path.h"

#include <array>

namespace winsys::detail {
namespace {

struct HiveSpelling {
  std::string_view prefix;  // folded, without the separator that follows
  std::string_view hive;
};

// Only the machine hive is kept: nothing in the suite writes per-user keys here.
constexpr std::array kHives{
    HiveSpelling{"HKLM", "HKLM"},
    HiveSpelling{"HKEY_LOCAL_MACHINE", "HKLM"},
    HiveSpelling{"\\REGISTRY\\MACHINE", "HKLM"},
};

constexpr std::size_t kMaxKeyNameLength = 255;

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

bool IsHiveName(std::string_view name) {
  for (const auto& spelling : kHives)
    if (spelling.hive == name) return true;
  return false;
}

std::optional<std::vector<std::string>> SplitRegistryPath(std::string_view path) {
  const std::string folded = FoldName(path);
  for (const auto& spelling : kHives) {
    if (folded.compare(0, spelling.prefix.size(), spelling.prefix) != 0) continue;
    std::string_view rest = path.substr(spelling.prefix.size());
    // The prefix must end at a separator, so "HKLMX\A" does not pass as HKLM.
    if (!rest.empty() && rest.front() != '\\') continue;
    std::vector<std::string> parts{std::string(spelling.hive)};
    if (rest.empty()) return parts;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);  // "HKLM\X\" names X
    if (rest.empty()) return parts;
    while (true) {
      const std::size_t end = rest.find('\\');
      const std::string_view name = rest.substr(0, end);
      // A doubled backslash, as in "HKLM\A\\B", gives an empty name and fails the whole path.
      if (name.empty() || name.size() > kMaxKeyNameLength) return std::nullopt;
      parts.emplace_back(name);
      if (end == std::string_view::npos) return parts;
      rest.remove_prefix(end + 1);
    }
  }
  return std::nullopt;
}

}  // namespace winsys::detail
