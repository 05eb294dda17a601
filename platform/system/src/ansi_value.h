// A registry value's bytes as the ANSI calls hand them out.
#pragma once

#include <cstdint>
#include <vector>

#include "winsys/registry_value.h"

namespace winsys::detail {

// String types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) converted from UTF-16 to UTF-8, unit for unit
// with their terminators (a trailing odd byte is dropped); other types unchanged.
std::vector<std::uint8_t> AnsiValueBytes(const RegistryValue& value);

}  // namespace winsys::detail
