/*
 * Writes and parses the decimal length field that goes ahead of a string, and splits a file's size
 * into data frame payloads.
 */
#include "norvalis/frames.h"

#include <algorithm>
#include <charconv>

namespace norvalis {

std::optional<LengthField> EncodeLengthField(std::size_t length) {
  if (length > kMaxStringLength) return std::nullopt;
  LengthField field{};
  char digits[kLengthFieldSize] = {};
  // The last byte is held back from the digits, so a NUL follows them, as ParseLengthField
  // requires.
  const char* end = std::to_chars(digits, digits + kLengthFieldSize - 1, length).ptr;
  std::copy(static_cast<const char*>(digits), end, field.begin());
  return field;
}

ParsedLength ParseLengthField(const LengthField& field, std::uint32_t limit) {
  std::size_t digits = 0;
  while (digits < kLengthFieldSize && field[digits] != 0) {
    if (field[digits] < '0' || field[digits] > '9') return {};
    ++digits;
  }
  if (digits == 0 || digits == kLengthFieldSize) return {};
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < digits; ++i) length = length * 10 + (field[i] - '0');
  // TooLong still carries the length, so a receiver can skip the text.
  return {length > limit ? ParsedLength::TooLong : ParsedLength::Valid, length};
}

// One byte more than kMaxFramePayload gives a full frame and a frame of 1; an empty file gives
// none.
std::vector<std::uint32_t> DataFramePayloads(std::uint64_t fileSize) {
  std::vector<std::uint32_t> payloads;
  payloads.reserve(static_cast<std::size_t>(fileSize / kMaxFramePayload + 1));
  for (std::uint64_t left = fileSize; left > 0;) {
    const auto n = static_cast<std::uint32_t>(left < kMaxFramePayload ? left : kMaxFramePayload);
    payloads.push_back(n);
    left -= n;
  }
  return payloads;
}

}  // namespace norvalis
