// The control record's wire form: code, three zero bytes, the value little-endian.
#include "cablelib/cablelib.h"

#include "bytes/little_endian.h"

namespace cablelib {

ControlRecordBytes EncodeControlRecord(const TControlRecord& record) {
  ControlRecordBytes bytes{record.Code, 0, 0, 0};
  le::Write(&bytes[4], static_cast<std::uint32_t>(record.Value));
  return bytes;
}

TControlRecord DecodeControlRecord(const ControlRecordBytes& bytes) {
  TControlRecord record;
  record.Code = bytes[0];
  record.Value = static_cast<std::int32_t>(le::Read<std::uint32_t>(&bytes[4]));
  return record;
}

}  // namespace cablelib
