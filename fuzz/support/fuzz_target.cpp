/*
 * Cuts a fuzz input into fields and writes the seed inputs to disk. Reads take bytes from the
 * front of one view and copy nothing, so the returned spans and pieces are valid only as long as
 * the input's own bytes. The numeric and packet reads go through Take, which stops at the end of
 * the data; PacketInput builds the layout that Packet consumes.
 */
#include "fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

void Fail(std::string_view what) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::uint8_t Input::Byte() {
  const auto taken = Take(1);
  return taken.empty() ? 0 : taken[0];
}

std::uint32_t Input::Word() {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= std::uint32_t{Byte()} << (8 * i);
  return word;
}

std::span<const std::uint8_t> Input::Take(std::size_t n) {
  const auto taken = bytes_.first(std::min(n, bytes_.size()));
  bytes_ = bytes_.subspan(taken.size());
  return taken;
}

std::span<const std::uint8_t> Input::Packet(std::size_t limit) {
  const std::size_t length = (Byte() | std::size_t{Byte()} << 8) % (limit + 1);
  return Take(length);
}

std::string PacketInput(const std::vector<std::vector<std::uint8_t>>& packets) {
  std::string input;
  for (const auto& packet : packets) {
    // The length field has 16 bits, so a packet may hold at most 65,535 bytes; 300 bytes give 2C
    // 01.
    input += static_cast<char>(packet.size() & 0xFF);
    input += static_cast<char>(packet.size() >> 8);
    input.append(packet.begin(), packet.end());
  }
  return input;
}

std::string_view Input::Piece(char end) {
  const auto* begin = reinterpret_cast<const char*>(bytes_.data());
  const std::string_view rest(begin, bytes_.size());
  const auto at = rest.find(end);
  const std::string_view piece = rest.substr(0, at);
  // The end byte is consumed but not returned: "ab;c" cut at ';' gives "ab" and leaves "c".
  bytes_ = bytes_.subspan(at == std::string_view::npos ? bytes_.size() : at + 1);
  return piece;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("SUITE_FUZZ_SEEDS");
  if (!folder || !*folder) return 0;
  std::filesystem::create_directories(folder);
  int n = 0;
  for (const std::string& seed : fuzz::Seeds()) {
    std::ofstream(std::filesystem::path(folder) / ("seed-" + std::to_string(++n)), std::ios::binary) << seed;
  }
  std::printf("%d seeds in %s\n", n, folder);
  // Ends the process before libFuzzer runs any input.
  std::exit(0);
}
