// The two units that cross the pipes: a text in a StringFrame on pipe 0 (an 8-byte length field of
// decimal digits and a NUL, then the text and its NUL) and a 65,536-byte DataFrame on pipe 1 (n data
// bytes, then the flag byte).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace norvalis {

constexpr std::size_t kLengthFieldSize = 8;
// Seven digits fit before the field's NUL.
constexpr std::uint32_t kMaxStringLength = 9'999'999;

using LengthField = std::array<std::uint8_t, kLengthFieldSize>;

// The field for a text of `length` bytes: the digits, a NUL, zeros. Nothing for a length over
// kMaxStringLength.
std::optional<LengthField> EncodeLengthField(std::size_t length);

struct ParsedLength {
  enum Kind {
    Valid,      // `length` bytes of text follow, then a NUL
    TooLong,    // well formed, but the text would not fit the reader's buffer: `length` is known
    Malformed,  // no NUL in the 8 bytes, no digits, or something else than digits before the NUL
  };
  Kind kind = Malformed;
  std::uint32_t length = 0;
};

// Reads a length field; a text longer than `limit` bytes is TooLong.
ParsedLength ParseLengthField(const LengthField& field, std::uint32_t limit);

constexpr std::size_t kDataFrameSize = 65'536;
constexpr std::uint32_t kMaxFramePayload = 65'535;
constexpr std::uint8_t kFrameData = 1;
constexpr std::uint8_t kFrameCancelled = 2;

// The data bytes in each DataFrame of a file of `fileSize` bytes, in order; each frame's flag sits
// right after them. A file of 0 bytes has no frame.
std::vector<std::uint32_t> DataFramePayloads(std::uint64_t fileSize);

}  // namespace norvalis
