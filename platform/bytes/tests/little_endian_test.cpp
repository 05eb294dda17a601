/*
 * Checks that words are laid out lowest byte first when written or appended, that reading undoes
 * writing, and that a packet shorter than four bytes still yields a word.
 */
#include "bytes/little_endian.h"

#include <gtest/gtest.h>

#include <array>

namespace le {
namespace {

TEST(LittleEndian, WordsRoundTripLowestByteFirst) {
  std::array<std::uint8_t, 8> buffer{};
  Write<std::uint16_t>(buffer.data(), 0x0102);
  EXPECT_EQ((std::array<std::uint8_t, 2>{buffer[0], buffer[1]}), (std::array<std::uint8_t, 2>{0x02, 0x01}));
  Write<std::uint64_t>(buffer.data(), 0x0102030405060708u);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Read<std::uint64_t>(buffer.data()), 0x0102030405060708u);
  // The lowest four bytes come first, so a narrower read at the same address gives the low half.
  EXPECT_EQ(Read<std::uint32_t>(buffer.data()), 0x05060708u);

  std::vector<std::uint8_t> out;
  Append<std::uint32_t>(out, 0xFFFFFFFEu);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(LittleEndian, AShortPacketsFirstWordReadsItsMissingBytesAsZero) {
  const std::array<std::uint8_t, 5> packet{1, 2, 3, 4, 5};
  EXPECT_EQ(FirstWord(packet), 0x04030201u);
  EXPECT_EQ(FirstWord(std::span(packet).first(2)), 0x0201u);
  EXPECT_EQ(FirstWord({}), 0u);
}

}  // namespace
}  // namespace le
