// Numbers and booleans as the two programs write them in StringFrames: decimal text, "1" and "0",
// and byte totals in the general number format. Reading never throws: a text that is no number of
// the wanted kind gives nothing, and the caller answers or returns its failure value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvalis {

std::string DecimalText(std::int64_t value);
// Digits with an optional '-' and nothing else, within 64 bits.
std::optional<std::int64_t> ParseDecimal(std::string_view text);
// The same, within 32 bits.
std::optional<std::int32_t> ParseDecimal32(std::string_view text);

inline const char* BoolText(bool value) { return value ? "1" : "0"; }
// Only "1" is true.
inline bool IsTrueText(std::string_view text) { return text == "1"; }

// A byte total as a number in general format with 15 significant digits: plain digits below 10^15,
// a mantissa and "E" with the exponent above ("1.23456789012346E18").
std::string TotalText(std::int64_t bytes);
// Reads such a text (or plain digits) back, rounded to whole bytes; nothing for a text that is no
// finite number or lies outside 64 bits.
std::optional<std::int64_t> ParseTotal(std::string_view text);

}  // namespace norvalis
