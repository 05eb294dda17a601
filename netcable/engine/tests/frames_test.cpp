// The StringFrame length field and the DataFrame plan of a file.
#include "norvalis/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace norvalis {
namespace {

// Pads short input with zeros to the full field, so a case spells out just the bytes that matter,
// and drops whatever goes past the field's size.
LengthField Field(const std::string& bytes) {
  LengthField field{};
  for (std::size_t i = 0; i < bytes.size() && i < field.size(); ++i) field[i] = static_cast<std::uint8_t>(bytes[i]);
  return field;
}

TEST(StringFrame, LengthFieldIsDigitsThenZeros) {
  const struct {
    std::size_t length;
    // The explicit length 8 is needed because a string built from a bare literal would end at its
    // first NUL.
    std::string field;
  } cases[] = {
      {0, std::string("0\0\0\0\0\0\0\0", 8)},
      {255, std::string("255\0\0\0\0\0", 8)},
      {9'999'999, std::string("9999999\0", 8)},
  };
  for (const auto& c : cases) {
    const auto field = EncodeLengthField(c.length);
    ASSERT_TRUE(field) << c.length;
    EXPECT_EQ(*field, Field(c.field)) << c.length;
  }
  EXPECT_FALSE(EncodeLengthField(10'000'000)) << "eight digits leave no room for the NUL";
}

// The limit itself is allowed: with 255, "255" is Valid and "256" is TooLong, yet still reports
// 256 as its length. Leading zeros are fine, while signs, blanks and an empty number are
// Malformed.
TEST(StringFrame, LengthFieldsFromThePeerAreCheckedBeforeUse) {
  const struct {
    std::string field;
    std::uint32_t limit;
    ParsedLength::Kind kind;
    std::uint32_t length;
  } cases[] = {
      {std::string("12\0", 3), 255, ParsedLength::Valid, 12},
      {std::string("0\0", 2), 255, ParsedLength::Valid, 0},
      {std::string("0000012\0", 8), 255, ParsedLength::Valid, 12},
      {std::string("255\0", 4), 255, ParsedLength::Valid, 255},
      {std::string("256\0", 4), 255, ParsedLength::TooLong, 256},
      {std::string("9999999\0", 8), 255, ParsedLength::TooLong, 9'999'999},
      {"12345678", 255, ParsedLength::Malformed, 0},  // no NUL in the eight bytes
      {std::string("\0", 1), 255, ParsedLength::Malformed, 0},
      {std::string("1a\0", 3), 255, ParsedLength::Malformed, 0},
      {std::string("-1\0", 3), 255, ParsedLength::Malformed, 0},
      {std::string("+5\0", 3), 255, ParsedLength::Malformed, 0},
      {std::string(" 5\0", 3), 255, ParsedLength::Malformed, 0},
  };
  for (const auto& c : cases) {
    const ParsedLength parsed = ParseLengthField(Field(c.field), c.limit);
    EXPECT_EQ(parsed.kind, c.kind) << '"' << c.field << '"';
    // The length 0 in the Malformed rows is a filler, so it is not compared.
    if (c.kind != ParsedLength::Malformed) {
      EXPECT_EQ(parsed.length, c.length) << '"' << c.field << '"';
    }
  }
}

// A size that is an exact multiple gets no empty frame at its end: 131,070 gives two full
// payloads, 131,071 adds one of a single byte. An empty file has no payload at all.
TEST(DataFrame, AFileTravelsInFramesOfUpTo65535BytesWithTheFlagAfterThem) {
  const struct {
    std::uint64_t size;
    std::vector<std::uint32_t> payloads;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {65'535, {65'535}},
      {65'536, {65'535, 1}},
      {131'070, {65'535, 65'535}},
      {131'071, {65'535, 65'535, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(DataFramePayloads(c.size), c.payloads) << c.size;
  // This size is past 32 bits: 76,295 full payloads carry 4,999,992,825 bytes and one more takes
  // the remaining 7,175.
  EXPECT_EQ(DataFramePayloads(5'000'000'000ULL).size(), 76'296u);
}

}  // namespace
}  // namespace norvalis
