// Find records from host metadata.
#include "entry_record.h"

#include <algorithm>
#include <cstring>

#include "file_time.h"

namespace win32::detail {
namespace {

// The reparse tag Windows gives a symbolic link, reported in dwReserved0.
constexpr DWORD kSymbolicLinkTag = 0xA000000C;

FILETIME FromStatx(const struct statx_timestamp& time) { return FileTimeFromHost(time.tv_sec, time.tv_nsec); }

bool Earlier(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

bool StatEntry(int folderFd, const char* name, struct statx& info) {
  // An empty name needs AT_EMPTY_PATH, or statx fails with ENOENT; GetFileTime relies on this to
  // query an open descriptor. AT_NO_AUTOMOUNT keeps a mere query from mounting anything.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  return statx(folderFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &info) == 0;
}

FILETIME AccessTimeOf(const struct statx& info) { return FromStatx(info.stx_atime); }
FILETIME WriteTimeOf(const struct statx& info) { return FromStatx(info.stx_mtime); }

FILETIME CreationTimeOf(const struct statx& info) {
  // Asking for the birth time does not guarantee it: the mask bit tells whether the file system
  // supplied one.
  if (info.stx_mask & STATX_BTIME) return FromStatx(info.stx_btime);
  // Neither time is reliably the older: a write time can be set back, or set ahead of the change
  // time. Changed at 500 and written at 300 gives 300.
  return FromStatx(Earlier(info.stx_ctime, info.stx_mtime) ? info.stx_ctime : info.stx_mtime);
}

void FillTimesAndSize(EntryRecord& record, const struct statx& info) {
  record.creation = CreationTimeOf(info);
  record.lastAccess = AccessTimeOf(info);
  record.lastWrite = WriteTimeOf(info);
  // statx gives a link the length of its target text and a folder a host-specific size, so both
  // are dropped.
  record.size = S_ISREG(info.stx_mode) ? info.stx_size : 0;
}

void ToFindData(const EntryRecord& record, std::string_view name, WIN32_FIND_DATAA& data) {
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = record.attributes;
  data.ftCreationTime = record.creation;
  data.ftLastAccessTime = record.lastAccess;
  data.ftLastWriteTime = record.lastWrite;
  // A size of 0x100000005 splits into high 1 and low 5.
  data.nFileSizeHigh = static_cast<DWORD>(record.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(record.size & 0xFFFFFFFF);
  if (record.attributes & FILE_ATTRIBUTE_REPARSE_POINT) data.dwReserved0 = kSymbolicLinkTag;
  // Longer names are cut to leave one byte, already zeroed by the memset, as terminator.
  const std::size_t length = std::min(name.size(), sizeof data.cFileName - 1);
  std::memcpy(data.cFileName, name.data(), length);
}

}  // namespace win32::detail
