// The folder walk the tree operations of FileAccess share.
#pragma once

#include <cstdint>
#include <cstring>

#include "command/usbcmd.h"
#include "file_access.h"
#include "operation_state.h"
#include "win32/sync.h"

namespace orvex {

// Exact matches only: a name such as "..." passes. A walk that descended into these two would
// re-enter the same folder or climb to its parent.
inline bool IsDotEntry(const char* name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

// The last-write time as one unsigned number, high word first.
inline std::uint64_t LastWriteTime(const WIN32_FIND_DATAA& record) {
  return (std::uint64_t(record.ftLastWriteTime.dwHighDateTime) << 32) | record.ftLastWriteTime.dwLowDateTime;
}

// A record's 64-bit size.
inline std::uint64_t FileSize(const WIN32_FIND_DATAA& record) {
  // The cast comes before the shift, because shifting a 32-bit DWORD by 32 is undefined: high 1
  // and low 5 give 4294967301.
  return (std::uint64_t(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
}

inline bool IsLinkError(DWORD error) { return error >= USBCMD_ERR_INIT && error <= USBCMD_ERR_BAD_REPLY; }

// Why a search found nothing: an empty folder (a drive root may be) is no failure.
inline bool NothingToList(LONG side) {
  // Must run straight after the failed search, before another call can replace the last error;
  // each side has its own.
  const DWORD why = side == kLocalSide ? GetLastError() : USBCMD_GetLastError();
  return why == ERROR_FILE_NOT_FOUND || why == ERROR_NO_MORE_FILES;
}

inline void CountOutcome(CopyOutcome outcome, ItemResult& result) {
  switch (outcome) {
    case CopyOutcome::Copied: ++result.copied; break;
    case CopyOutcome::Skipped: ++result.skipped; break;
    case CopyOutcome::Failed: ++result.failed; break;
    case CopyOutcome::Stopped: result.stopped = true; break;
  }
}

template <class Visit, class BadName>
bool FileAccess::WalkFolder(LONG side, const std::string& folder, Visit visit, BadName badName) {
  WIN32_FIND_DATAA record;
  DWORD linkError = 0;
  const SearchHandle search = FindFirstEntry(side, JoinPath(folder, "*.*"), record, linkError);
  // A link error is passed on through CancelFlag and not as false, so the caller does not also
  // count the folder as failed.
  if (linkError) {
    state_.CancelFlag = 1;
    return true;
  }
  if (search == kNoSearch) return NothingToList(side);
  do {
    // In a do-while, continue jumps to the condition, so the next entry is still fetched.
    if (IsDotEntry(record.cFileName)) continue;
    if (UsableEntryName(record.cFileName, sizeof record.cFileName))
      visit(record);
    else
      badName(record);
    // Tested after the visit, which may itself cancel; the break still reaches CloseFind below.
    if (state_.CancelFlag) break;
  } while (FindNextEntry(side, search, record, linkError));
  if (linkError) state_.CancelFlag = 1;
  CloseFind(side, search);
  return true;
}

template <class Visit>
void FileAccess::WalkItemFolder(LONG side, const std::string& folder, ItemResult& result, Visit visit) {
  // An entry with an unusable name is charged to the folder that holds it; the name itself is not
  // passed on.
  const auto unusableName = [&](const WIN32_FIND_DATAA&) { FileFailed(folder, result); };
  if (!WalkFolder(side, folder, visit, unusableName)) FileFailed(folder, result);
}

}  // namespace orvex
