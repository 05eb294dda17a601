// Little-endian words in byte buffers: the one way every cable record, frame header and stored value
// reads and writes its 16-, 32- and 64-bit fields.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace le {

// The word of sizeof(Word) bytes at `at`, lowest byte first.
template <std::unsigned_integral Word>
constexpr Word Read(const std::uint8_t* at) {
  Word word = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i) word |= Word(at[i]) << (8 * i);
  return word;
}

// Writes `word` at `at`, lowest byte first.
template <std::unsigned_integral Word>
constexpr void Write(std::uint8_t* at, Word word) {
  for (std::size_t i = 0; i < sizeof(Word); ++i) at[i] = std::uint8_t(word >> (8 * i));
}

template <std::unsigned_integral Word>
void Append(std::vector<std::uint8_t>& out, Word word) {
  for (std::size_t i = 0; i < sizeof(Word); ++i) out.push_back(std::uint8_t(word >> (8 * i)));
}

// The little-endian word a packet opens with; bytes past a short packet's end read as 0.
constexpr std::uint32_t FirstWord(std::span<const std::uint8_t> packet) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4 && i < packet.size(); ++i) word |= std::uint32_t(packet[i]) << (8 * i);
  return word;
}

}  // namespace le
