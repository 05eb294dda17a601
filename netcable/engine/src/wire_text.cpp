/*
 * Turns numbers into decimal text and back: strict digits for 64-bit and 32-bit integers,
 * floating-point text for byte totals. Text that is malformed or out of range comes back as
 * nullopt.
 */
#include "norvalis/wire_text.h"

#include <charconv>
#include <cmath>

#include "formkit/vcl_convert.h"

namespace norvalis {

std::string DecimalText(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  // A lone minus, a plus sign, spaces and trailing letters are refused here, so overflow is what
  // from_chars has left to reject.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ParseDecimal32(std::string_view text) {
  const auto value = ParseDecimal(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::string TotalText(std::int64_t bytes) { return formkit::FloatToStr(static_cast<double>(bytes)).toStdString(); }

std::optional<std::int64_t> ParseTotal(std::string_view text) {
  double value = 0;
  try {
    value = formkit::StrToFloat(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  } catch (const formkit::EConvertError&) {
    return std::nullopt;
  }
  // 2^63 is the first double past the 64-bit range.
  if (!std::isfinite(value) || value < -9.2233720368547758e18 || value >= 9.2233720368547758e18) return std::nullopt;
  return std::llround(value);
}

}  // namespace norvalis
