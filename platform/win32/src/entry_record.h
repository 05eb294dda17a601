// What a find record says about one entry, read with one statx call.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "win32/types.h"

namespace win32::detail {

// Everything but the name, which the caller keeps (a large listing keeps all names in one block).
struct EntryRecord {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
  ULONGLONG size = 0;  // 0 for folders and links, as Windows lists them
};

// statx of `name` in the folder `folderFd` (or of `folderFd` itself for an empty name), never
// following a link. False with errno set when the host refuses.
bool StatEntry(int folderFd, const char* name, struct statx& info);
// The record's times and size from `info`; the caller fills in the attributes.
void FillTimesAndSize(EntryRecord& record, const struct statx& info);
void ToFindData(const EntryRecord& record, std::string_view name, WIN32_FIND_DATAA& data);

// Last-access, last-write and creation times (the host's birth time where it keeps one, else the
// earlier of its change and write times).
FILETIME AccessTimeOf(const struct statx& info);
FILETIME WriteTimeOf(const struct statx& info);
FILETIME CreationTimeOf(const struct statx& info);

}  // namespace win32::detail
