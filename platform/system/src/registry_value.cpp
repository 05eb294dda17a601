/*
 * Builds registry values as raw bytes with a type and reads them back. Text is stored as UTF-16
 * units, low byte first, and ended by zero units. The readers return nullopt for a type they do
 * not handle, but accept text whose terminator is missing.
 */
#include "winsys/registry_value.h"

#include "bytes/little_endian.h"

namespace winsys {
namespace {

// The unit 0x0041 becomes the bytes 41 00.
void AppendUnits(std::vector<std::uint8_t>& out, std::u16string_view text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

std::u16string Units(const std::vector<std::uint8_t>& data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  // An odd last byte has no partner and is dropped.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return units;
}

}  // namespace

RegistryValue RegistryValue::String(std::u16string_view text, DWORD type) {
  RegistryValue value{type, {}};
  AppendUnits(value.data, text);
  // The length is given because a view made from the pointer alone would stop at the zero and be
  // empty.
  AppendUnits(value.data, std::u16string_view(u"\0", 1));
  return value;
}

RegistryValue RegistryValue::MultiString(const std::vector<std::u16string>& items) {
  RegistryValue value{kRegMultiSz, {}};
  for (const auto& item : items) {
    AppendUnits(value.data, item);
    AppendUnits(value.data, std::u16string_view(u"\0", 1));
  }
  // A second zero ends the list: {"a", "b"} becomes a 0 b 0 0, five units or ten bytes.
  AppendUnits(value.data, std::u16string_view(u"\0", 1));
  return value;
}

RegistryValue RegistryValue::Dword(DWORD number) {
  RegistryValue value{kRegDword, {}};
  le::Append<std::uint32_t>(value.data, number);
  return value;
}

RegistryValue RegistryValue::Binary(std::vector<std::uint8_t> bytes) { return {kRegBinary, std::move(bytes)}; }

std::optional<std::u16string> RegistryValue::asString() const {
  if (type != kRegSz && type != kRegExpandSz) return std::nullopt;
  std::u16string units = Units(data);
  if (auto end = units.find(u'\0'); end != std::u16string::npos) units.resize(end);
  return units;
}

std::optional<std::vector<std::u16string>> RegistryValue::asMultiString() const {
  if (type != kRegMultiSz) return std::nullopt;
  std::vector<std::u16string> items;
  const std::u16string units = Units(data);
  std::size_t at = 0;
  while (at < units.size()) {
    std::size_t end = units.find(u'\0', at);
    if (end == std::u16string::npos) end = units.size();
    // An empty item marks the end of the list, so anything after it is ignored.
    if (end == at) break;
    items.push_back(units.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::optional<DWORD> RegistryValue::asDword() const {
  if (type != kRegDword || data.size() != 4) return std::nullopt;
  return le::Read<std::uint32_t>(data.data());
}

}  // namespace winsys
