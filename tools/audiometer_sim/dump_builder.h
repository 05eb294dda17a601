// Builds an audiometer result dump field by field, as the device lays it out: 16,277 bytes, words
// high byte first, the 16-bit sum of bytes 0 to 16274 in the last two bytes (high byte first).
//
// Field names (every other byte stays 0):
//   name (23 characters), number (4 characters)
//   tymp_right, tymp_left:            .compliance .pressure (300 samples each), .flag .count
//       .peak_index .volume_index .static_compliance .gradient .direction .run_mode .pump_speed
//       .probe_tone
//   etf_right_c0, etf_left_c0:        .compliance .pressure, .flag .count .peak_index .offset_index
//       .direction .run_mode .pump_speed .probe_tone .peak_pressure .peak_compliance
//   etf_right_c1..c4, etf_left_c1..c4: .compliance .pressure, .flag .count .peak_index
//       .offset_index .peak_pressure .peak_compliance
//   etf2_left_deflation, etf2_right_deflation, etf2_left_inflation, etf2_right_inflation:
//       .samples (1600), .count, .marker0 to .marker7 each with .tag (2 characters) .position
//       .value .extra
//   reflex0 to reflex27:              .samples (76), .count .stimulus .level .result .flag
//   audiogram_right_type, audiogram_right_level, audiogram_left_type, audiogram_left_level
//       (8 samples each, one per test frequency)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace audiometer_sim {

constexpr std::size_t kDumpBytes = 16277;
constexpr std::uint8_t kRequestByte = 0x53;
using DumpBytes = std::array<std::uint8_t, kDumpBytes>;

// The stored sum of a dump: bytes 0 to 16274 added, modulo 65,536.
std::uint16_t SumOf(const DumpBytes& dump);
// Puts the right sum into the last two bytes.
void StoreSum(DumpBytes& dump);

class DumpBuilder {
 public:
  // Unknown fields, values too large for the field and texts or samples too long for it throw
  // std::invalid_argument.
  DumpBuilder& set(std::string_view field, unsigned value);
  DumpBuilder& setText(std::string_view field, std::string_view latin1);
  DumpBuilder& setSamples(std::string_view field, std::span<const std::uint8_t> values);
  DumpBuilder& setByte(std::size_t offset, std::uint8_t value);
  // The dump keeps whatever sum bytes were set (none: zeros) instead of the right sum.
  DumpBuilder& keepStoredSum();

  // Byte offset of a field's first byte.
  static std::size_t offsetOf(std::string_view field);

  DumpBytes build() const;

 private:
  DumpBytes bytes_{};
  bool keepStoredSum_ = false;
};

}  // namespace audiometer_sim
