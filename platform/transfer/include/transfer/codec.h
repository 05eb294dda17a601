// Little-endian field codec for the records that cross the bridge cable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/little_endian.h"
#include "transfer/multifile.h"
#include "win32/types.h"

namespace transfer {

// Appends little-endian fields.
class ByteWriter {
 public:
  ByteWriter& u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  ByteWriter& u32(std::uint32_t value) {
    le::Append(bytes_, value);
    return *this;
  }
  ByteWriter& u64(std::uint64_t value) {
    le::Append(bytes_, value);
    return *this;
  }
  ByteWriter& raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // u16 length, then the bytes.
  ByteWriter& text(std::string_view value) {
    le::Append(bytes_, std::uint16_t(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  // The bytes and a NUL.
  ByteWriter& cstring(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
    return *this;
  }
  // The 320-byte find record, field by field.
  ByteWriter& findData(const WIN32_FIND_DATAA& record);
  ByteWriter& header(const MULTIFILE_HEADER& header);
  ByteWriter& check(const MULTIFILE_CHECK& check);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads little-endian fields; any read past the end marks the reader failed.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  std::span<const std::uint8_t> raw(std::size_t count);
  std::span<const std::uint8_t> rest();
  std::string text();
  // Up to the next NUL, which is consumed; fails when none follows.
  std::string cstring();
  WIN32_FIND_DATAA findData();
  MULTIFILE_HEADER header();
  MULTIFILE_CHECK check();
  bool ok() const { return ok_; }
  bool done() const { return ok_ && position_ == bytes_.size(); }
  std::size_t left() const { return ok_ ? bytes_.size() - position_ : 0; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace transfer
