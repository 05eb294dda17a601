// One registry value: its type and its bytes as Windows keeps them (strings in UTF-16LE with their NUL).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace winsys {

constexpr DWORD kRegNone = 0;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegExpandSz = 2;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr DWORD kRegMultiSz = 7;

struct RegistryValue {
  DWORD type = kRegNone;
  std::vector<std::uint8_t> data;

  static RegistryValue String(std::u16string_view text, DWORD type = kRegSz);
  static RegistryValue MultiString(const std::vector<std::u16string>& items);
  static RegistryValue Dword(DWORD value);
  static RegistryValue Binary(std::vector<std::uint8_t> bytes);

  // REG_SZ / REG_EXPAND_SZ: the text up to the first NUL (or the end). Other types: nullopt.
  std::optional<std::u16string> asString() const;
  // REG_MULTI_SZ: the strings before the empty one that ends the list. Other types: nullopt.
  std::optional<std::vector<std::u16string>> asMultiString() const;
  // REG_DWORD of exactly 4 bytes (little-endian). Other types or sizes: nullopt.
  std::optional<DWORD> asDword() const;

  bool operator==(const RegistryValue&) const = default;
};

}  // namespace winsys
