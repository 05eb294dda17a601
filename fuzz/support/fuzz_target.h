// What every fuzz target offers besides LLVMFuzzerTestOneInput: its seed inputs, made from the same
// fixtures as the component's tests. Run with $SUITE_FUZZ_SEEDS set to a folder, a target writes
// them there as files and ends (scripts/fuzz.sh does this before fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

std::vector<std::string> Seeds();

// A failed invariant: prints `what` and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool holds, std::string_view what) {
  if (!holds) Fail(what);
}

// Reads an input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool empty() const { return bytes_.empty(); }
  std::uint8_t Byte();
  std::uint32_t Word();
  // The next `n` bytes (fewer at the end).
  std::span<const std::uint8_t> Take(std::size_t n);
  // A 16-bit little-endian length (taken modulo `limit` + 1), then that many bytes.
  std::span<const std::uint8_t> Packet(std::size_t limit);
  // A piece ended by the byte `end` (not included), or the rest.
  std::string_view Piece(char end);
  std::span<const std::uint8_t> Rest() { return Take(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The same packets as the input that Input::Packet reads back.
std::string PacketInput(const std::vector<std::vector<std::uint8_t>>& packets);

}  // namespace fuzz
