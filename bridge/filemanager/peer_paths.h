// Paths the peer names for this PC to write. The peer's transport chooses where each received item
// goes, so a path is taken only when it stays inside the folder this PC asked for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The path in `name` (a field of `room` bytes), when it ends within the field, is at most 259
// characters and lies below `destinationFolder` (compared ignoring case) by components that are
// usable names, none of them "." or "..", none ending in a dot or a blank. The result is
// `destinationFolder`'s own spelling joined with the rest.
std::optional<std::string> PathBelowFolder(const char* name, std::size_t room, std::string_view destinationFolder);

}  // namespace orvex
