/*
 * Converts stored UTF-16 registry strings to UTF-8 for the ANSI calls.
 */
#include "ansi_value.h"

#include <string>

#include "winsys/utf16.h"

namespace winsys::detail {

std::vector<std::uint8_t> AnsiValueBytes(const RegistryValue& value) {
  if (value.type != kRegSz && value.type != kRegExpandSz && value.type != kRegMultiSz) return value.data;
  std::u16string units(value.data.size() / 2, u'\0');
  // Bytes are paired low byte first: 41 00 becomes U+0041. Halving the size leaves out an odd last
  // byte.
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
  const std::string text = Utf16ToUtf8(units);  // NUL units stay NUL bytes
  return {text.begin(), text.end()};
}

}  // namespace winsys::detail
