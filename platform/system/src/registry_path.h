// Splitting registry paths into a hive and key names, and comparing names without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys::detail {

// The hive's canonical name first ("HKLM"), then the key names; nullopt for an unknown hive, an
// empty name or a name over 255 characters.
std::optional<std::vector<std::string>> SplitRegistryPath(std::string_view path);
// True when `name` is a canonical hive name.
bool IsHiveName(std::string_view name);
// The form names are compared in: ASCII letters folded to upper case.
std::string FoldName(std::string_view name);

}  // namespace winsys::detail
