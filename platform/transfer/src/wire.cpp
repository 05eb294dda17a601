/*
 * Turns find records, multi-file headers and checks into little-endian bytes and back. Each
 * composite writer has a reader that takes the same fields in the same order, so a change to one
 * must be made in the other. Bounds are checked in raw(), and in cstring() for its terminator. A
 * failure clears ok_ for good and later reads give zeros or empty results, so a record can be
 * decoded whole and judged once at the end. The two helpers at the end bound names and paths
 * before they become strings.
 */
#include "wire.h"

#include <algorithm>

namespace transfer {
namespace {

void PutTime(ByteWriter& out, const FILETIME& time) {
  out.u32(time.dwLowDateTime).u32(time.dwHighDateTime);
}

FILETIME TakeTime(ByteReader& in) {
  FILETIME time;
  time.dwLowDateTime = in.u32();
  time.dwHighDateTime = in.u32();
  return time;
}

}  // namespace

// The fields take 4 bytes of attributes, 24 of times, 16 of sizes and reserved words, and 260 + 14
// of names: 318 before the padding.
ByteWriter& ByteWriter::findData(const WIN32_FIND_DATAA& record) {
  u32(record.dwFileAttributes);
  PutTime(*this, record.ftCreationTime);
  PutTime(*this, record.ftLastAccessTime);
  PutTime(*this, record.ftLastWriteTime);
  u32(record.nFileSizeHigh).u32(record.nFileSizeLow).u32(record.dwReserved0).u32(record.dwReserved1);
  raw({reinterpret_cast<const std::uint8_t*>(record.cFileName), sizeof record.cFileName});
  raw({reinterpret_cast<const std::uint8_t*>(record.cAlternateFileName), sizeof record.cAlternateFileName});
  return u8(0).u8(0);  // the record's two bytes of tail padding: 320 in all
}

ByteWriter& ByteWriter::header(const MULTIFILE_HEADER& header) {
  WIN32_FIND_DATAA record;
  // The record follows two single bytes, where its DWORDs are not aligned, so it is copied out
  // bytewise instead of being used in place.
  std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(&header) + offsetof(MULTIFILE_HEADER, findData),
              sizeof record);
  return u8(header.kind).u8(header.flag).findData(record);
}

ByteWriter& ByteWriter::check(const MULTIFILE_CHECK& check) {
  // Three filler bytes put the record at offset 4, which makes 4 + 320 = 324 bytes.
  u8(check.exists).u8(0).u8(0).u8(0);
  return findData(check.findData);
}

std::uint8_t ByteReader::u8() {
  auto bytes = raw(1);
  return bytes.empty() ? 0 : bytes[0];
}

std::uint32_t ByteReader::u32() {
  auto bytes = raw(4);
  if (bytes.empty()) return 0;
  return le::Read<std::uint32_t>(bytes.data());
}

std::uint64_t ByteReader::u64() {
  auto bytes = raw(8);
  return bytes.empty() ? 0 : le::Read<std::uint64_t>(bytes.data());
}

std::span<const std::uint8_t> ByteReader::raw(std::size_t count) {
  // position_ never passes the size, so this subtraction cannot wrap, whereas position_ + count
  // could for a huge count. A failed take consumes nothing. An empty span alone does not mean
  // failure, since raw(0) succeeds with one.
  if (!ok_ || bytes_.size() - position_ < count) {
    ok_ = false;
    return {};
  }
  auto part = bytes_.subspan(position_, count);
  position_ += count;
  return part;
}

std::span<const std::uint8_t> ByteReader::rest() { return raw(bytes_.size() - position_); }

std::string ByteReader::text() {
  auto length = raw(2);
  // A missing length has already cleared ok_, so raw(0) fails too and the text is empty. A length
  // of 5 with 3 bytes left also fails, without a partial string.
  auto bytes = raw(length.empty() ? 0 : le::Read<std::uint16_t>(length.data()));
  return std::string(bytes.begin(), bytes.end());
}

WIN32_FIND_DATAA ByteReader::findData() {
  WIN32_FIND_DATAA record{};
  record.dwFileAttributes = u32();
  record.ftCreationTime = TakeTime(*this);
  record.ftLastAccessTime = TakeTime(*this);
  record.ftLastWriteTime = TakeTime(*this);
  record.nFileSizeHigh = u32();
  record.nFileSizeLow = u32();
  record.dwReserved0 = u32();
  record.dwReserved1 = u32();
  auto name = raw(sizeof record.cFileName);
  // On a short read the zeroed name stays as it is, which keeps it terminated.
  if (!name.empty()) std::memcpy(record.cFileName, name.data(), name.size());
  auto shortName = raw(sizeof record.cAlternateFileName);
  if (!shortName.empty()) std::memcpy(record.cAlternateFileName, shortName.data(), shortName.size());
  // Takes the tail padding, so that the next field starts at the right place and a record cut
  // short here still fails.
  raw(2);
  return record;
}

MULTIFILE_HEADER ByteReader::header() {
  MULTIFILE_HEADER header{};
  header.kind = u8();
  header.flag = u8();
  const WIN32_FIND_DATAA record = findData();
  std::memcpy(reinterpret_cast<std::uint8_t*>(&header) + offsetof(MULTIFILE_HEADER, findData), &record,
              sizeof record);
  return header;
}

MULTIFILE_CHECK ByteReader::check() {
  MULTIFILE_CHECK check{};
  check.exists = u8();
  raw(3);
  check.findData = findData();
  return check;
}

std::string ByteReader::cstring() {
  const auto rest = bytes_.subspan(std::min(position_, bytes_.size()));
  // The terminator must lie within the remaining bytes. From "ab", zero, "c" this returns "ab" and
  // moves on by 3.
  const void* end = ok_ ? std::memchr(rest.data(), 0, rest.size()) : nullptr;
  if (!end) {
    ok_ = false;
    return {};
  }
  const auto length = std::size_t(static_cast<const std::uint8_t*>(end) - rest.data());
  std::string value(reinterpret_cast<const char*>(rest.data()), length);
  position_ += length + 1;
  return value;
}

}  // namespace transfer

namespace transfer::detail {

std::optional<std::string> RecordName(const WIN32_FIND_DATAA& record) {
  // The string constructor below stops only at a zero, so one must first be found inside the
  // array.
  const void* end = std::memchr(record.cFileName, '\0', sizeof record.cFileName);
  if (!end) return std::nullopt;
  return std::string(record.cFileName);
}

std::optional<std::string> BoundedPath(const char* text) {
  if (!text) return std::nullopt;
  // Looking one character past the limit tells 259, which is accepted, from anything longer, and
  // reads no more than 260 characters.
  const std::size_t length = strnlen(text, kMaxPathChars + 1);
  if (length > kMaxPathChars) return std::nullopt;
  return std::string(text, length);
}

}  // namespace transfer::detail
