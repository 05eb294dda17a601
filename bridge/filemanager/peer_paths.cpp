#include "peer_paths.h"

#include <cstring>

#include "file_access.h"
#include "win32/paths.h"
#include "win32/types.h"

namespace orvex {
namespace {

// One component below the folder: a name a folder can hold, which the host would not read as
// another (Windows drops trailing dots and blanks, so "..." and "a." name something else).
bool UsableComponent(std::string_view component) {
  if (component.empty() || component.back() == '.' || component.back() == ' ') return false;
  const std::string text(component);
  return UsableEntryName(text.c_str(), text.size() + 1);
}

}  // namespace

std::optional<std::string> PathBelowFolder(const char* name, std::size_t room, std::string_view destinationFolder) {
  const std::size_t length = strnlen(name, room);
  if (length == room || length > MAX_PATH - 1) return std::nullopt;
  const std::string_view path(name, length);
  const auto below = win32::PathInsideFolder(path, destinationFolder);
  const std::string prefix = JoinPath(destinationFolder, "");
  // Where the name leads is not enough: it must be spelt plainly too, nothing in it folded away.
  if (!below || below->empty() || path.size() != prefix.size() + below->size()) return std::nullopt;
  std::string_view rest = path.substr(prefix.size());
  for (std::string_view left = rest;;) {
    const std::size_t slash = left.find('\\');
    if (!UsableComponent(left.substr(0, slash))) return std::nullopt;
    if (slash == std::string_view::npos) break;
    left.remove_prefix(slash + 1);
  }
  return prefix + std::string(rest);
}

}  // namespace orvex
