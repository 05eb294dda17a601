// The control record's wire form: code, three zero bytes, the value little-endian.
#include "cablelib/cablelib.h"

namespace cablelib {

ControlRecordBytes EncodeControlRecord(const TControlRecord& record) {
  const auto value = static_cast<std::uint32_t>(record.Value);
  return {record.Code,
          0,
          0,
          0,
          static_cast<std::uint8_t>(value),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

TControlRecord DecodeControlRecord(const ControlRecordBytes& bytes) {
  TControlRecord record;
  record.Code = bytes[0];
  const std::uint32_t value = std::uint32_t{bytes[4]} | std::uint32_t{bytes[5]} << 8 |
                              std::uint32_t{bytes[6]} << 16 | std::uint32_t{bytes[7]} << 24;
  record.Value = static_cast<std::int32_t>(value);
  return record;
}

}  // namespace cablelib
