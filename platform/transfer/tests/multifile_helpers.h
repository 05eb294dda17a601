// Building and reading multi-file records in tests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transfer/transfer.h"

namespace transfer {

// Zeroes both structures first and copies at most one byte less than cFileName holds, so the path
// always ends in a zero and a longer one is cut.
inline MULTIFILE_HEADER Header(BYTE kind, BYTE flag, const std::string& path, DWORD size = 0,
                               DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
  MULTIFILE_HEADER header{};
  header.kind = kind;
  header.flag = flag;
  WIN32_FIND_DATAA record{};
  record.dwFileAttributes = attributes;
  record.nFileSizeLow = size;
  record.ftLastWriteTime = {0x12345678, 0x01D00000};
  std::strncpy(record.cFileName, path.c_str(), sizeof record.cFileName - 1);
  std::memcpy(&header.findData, &record, sizeof record);
  return header;
}

// Copies by byte offset instead of through a typed pointer: findData starts at byte 2, after kind
// and flag, which is no aligned address for a WIN32_FIND_DATAA.
inline WIN32_FIND_DATAA RecordIn(const MULTIFILE_HEADER& header) {
  WIN32_FIND_DATAA record;
  std::memcpy(&record, reinterpret_cast<const BYTE*>(&header) + offsetof(MULTIFILE_HEADER, findData), sizeof record);
  return record;
}

inline BOOL SendData(HANDLE connection, BYTE status, const std::string& bytes) {
  auto packet = std::make_unique<MULTIFILE_DATA>();
  // The length counts the head too, so an empty string still makes a valid packet.
  packet->length = DWORD(bytes.size() + MULTIFILE_DATA_HEAD);
  packet->status = status;
  std::memcpy(packet->data, bytes.data(), std::min<std::size_t>(bytes.size(), MULTIFILE_MAX_DATA));
  return SendMultipleFiles_Data(connection, packet.get());
}

}  // namespace transfer
