/*
 * Packs find records into entries and unpacks them again, and works out how many bytes the entries
 * of a batch may take, so that a requester can tell a batch cut short from the end of a listing.
 * PutEntry and TakeEntry must keep the same field order, since an entry carries no tags.
 */
#include "protocol.h"

#include <algorithm>
#include <cstring>

namespace command {

std::size_t BatchEntryRoom(DWORD code, DWORD count) {
  const std::size_t packet = kMaxPacket - 8;  // status and count
  // Each entry also costs one state byte. The subtraction is unsigned, so `count` must not exceed
  // 6136; for up to kMaxBatch (161) at least 5975 is left and the 4000 decides.
  if (code == USBCMD_REQ_FIND_NEXT_N_STATES) return std::min(kStatesEntryArea, packet - count);
  return packet;
}

void PutEntry(ByteWriter& out, const WIN32_FIND_DATAA& record) {
  out.u32(record.dwFileAttributes);
  for (const FILETIME* time : {&record.ftCreationTime, &record.ftLastAccessTime, &record.ftLastWriteTime}) {
    out.u32(time->dwLowDateTime).u32(time->dwHighDateTime);
  }
  out.u32(record.nFileSizeHigh).u32(record.nFileSizeLow);
  out.cstring(std::string_view(record.cFileName, strnlen(record.cFileName, kMaxPathChars)));
}

std::optional<WIN32_FIND_DATAA> TakeEntry(ByteReader& in) {
  WIN32_FIND_DATAA record{};
  record.dwFileAttributes = in.u32();
  for (FILETIME* time : {&record.ftCreationTime, &record.ftLastAccessTime, &record.ftLastWriteTime}) {
    time->dwLowDateTime = in.u32();
    time->dwHighDateTime = in.u32();
  }
  record.nFileSizeHigh = in.u32();
  record.nFileSizeLow = in.u32();
  const std::string name = in.cstring();
  if (!in.ok() || name.empty() || name.size() > kMaxPathChars) return std::nullopt;
  // The record starts zeroed, so a name of at most 259 bytes keeps a NUL behind it.
  std::memcpy(record.cFileName, name.data(), name.size());
  return record;
}

}  // namespace command
