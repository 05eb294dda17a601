// FileAccess: drives, searches, batched listings and the existence tests.
#include "file_access.h"
#include "file_access_walk.h"
#include "remote_commands.h"
#include "win32/windows.h"

namespace orvex {
namespace {

// Lists drives, searches folders and tests paths on either side, choosing the Windows call or the
// remote command by the side given. A search runs from FindFirstEntry through single steps or
// batches to CloseFind. The batch records, count and cursor are shared by the whole object, so two
// batched listings must not be interleaved, and one given up early needs ResetBatch before the
// next begins.
constexpr int kDriveListTries = 3;
constexpr DWORD kDriveListPauseMs = 2000;
constexpr DWORD kFindFirstPauseMs = 500;

// Nothing in a SearchHandle tells a local handle from a remote number, so later calls must pass
// the side the search was opened with.
HANDLE LocalHandle(SearchHandle handle) { return reinterpret_cast<HANDLE>(handle); }
DWORD RemoteHandle(SearchHandle handle) { return static_cast<DWORD>(handle); }

}  // namespace

// The pause follows the last failed try too, so three failures cost at least 3 x 2000 ms, and
// linkError then holds the last error.
DWORD FileAccess::ListDrives(LONG side, DWORD& linkError) {
  linkError = 0;
  if (side == kLocalSide) return GetLogicalDrives();
  DWORD mask = 0;
  for (int attempt = 0; attempt < kDriveListTries; ++attempt) {
    mask = RemoteGetLogicalDrives(linkError);
    if (linkError == 0) break;
    Sleep(kDriveListPauseMs);
  }
  return mask;
}

UINT FileAccess::QueryDriveType(LONG side, const std::string& rootPath) {
  return side == kLocalSide ? GetDriveTypeA(rootPath.c_str()) : RemoteGetDriveType(rootPath);
}

// Both sides' failure values become kNoSearch. With linkError at 0 it means no entry could be
// found; otherwise the link failed and nothing is known about the path.
SearchHandle FileAccess::FindFirstEntry(LONG side, const std::string& pattern, WIN32_FIND_DATAA& record,
                                        DWORD& linkError) {
  linkError = 0;
  if (side == kLocalSide) {
    const HANDLE found = FindFirstFileA(pattern.c_str(), &record);
    return found == INVALID_HANDLE_VALUE ? kNoSearch : reinterpret_cast<SearchHandle>(found);
  }
  const DWORD found = RemoteFindFirstFile(pattern, &record, linkError);
  if (linkError) Sleep(kFindFirstPauseMs);
  return found == USBCMD_INVALID_FIND ? kNoSearch : found;
}

BOOL FileAccess::FindNextEntry(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, DWORD& linkError) {
  linkError = 0;
  if (side == kLocalSide) return FindNextFileA(LocalHandle(handle), &record);
  return RemoteFindNextFile(RemoteHandle(handle), &record, linkError);
}

// Takes kNoSearch, so a caller need not test before closing. A link error here is dropped.
void FileAccess::CloseFind(LONG side, SearchHandle handle) {
  if (handle == kNoSearch) return;
  if (side == kLocalSide) {
    FindClose(LocalHandle(handle));
    return;
  }
  DWORD ignored = 0;
  RemoteFindClose(RemoteHandle(handle), ignored);
}

// A full count with the cursor at 0 stands for "nothing fetched yet". A count of 0 would equal the
// cursor and read as the end of the listing.
void FileAccess::ResetBatch() {
  batchCount_ = BatchSize;
  batchCursor_ = 0;
}

// Fills the batch from slot 0. Subfolder states are filled only when folder is given. FALSE with
// linkError at 0 is the plain end of the listing.
BOOL FileAccess::FetchBatch(LONG side, SearchHandle handle, const std::string* folder, DWORD& linkError) {
  if (side == kRemoteSide) {
    DWORD found = 0;
    const BOOL fetched =
        folder ? RemoteFindNextNStates(RemoteHandle(handle), BatchSize, &found, batchRecords_, *folder, batchStates_,
                                       linkError)
               : RemoteFindNextNFiles(RemoteHandle(handle), BatchSize, &found, batchRecords_, linkError);
    if (!fetched) {
      ResetBatch();
      return FALSE;
    }
    if (found > DWORD(BatchSize)) {
      // More than was asked for: nothing of it can be trusted.
      ResetBatch();
      linkError = USBCMD_ERR_BAD_REPLY;
      return FALSE;
    }
    batchCount_ = static_cast<int>(found);
  } else {
    int held = 0;
    // The room is tested first; the other way round, an entry would be taken from the search with
    // no slot to hold it.
    while (held < BatchSize && FindNextFileA(LocalHandle(handle), &batchRecords_[held])) {
      if (folder) {
        BYTE state = 0;
        if (batchRecords_[held].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          state = HasSubfolder(side, JoinPath(*folder, batchRecords_[held].cFileName), linkError) ? 1 : 0;
        if (linkError) break;
        batchStates_[held] = state;
      }
      ++held;
    }
    batchCount_ = held;
  }
  // A listing of exactly two full batches ends here: neither was short, so only an empty third
  // fetch shows the end.
  if (batchCount_ == 0) {
    ResetBatch();
    return FALSE;
  }
  return TRUE;
}

BOOL FileAccess::NextFromBatch(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, const std::string* folder,
                               BYTE* state, DWORD& linkError) {
  linkError = 0;
  // Goes round again when a name is unusable, fetching another batch if that record was the last
  // of a full one.
  for (;;) {
    if (batchCursor_ == batchCount_) {
      // The last batch was short and is used up: the listing has ended.
      ResetBatch();
      return FALSE;
    }
    if (batchCursor_ == 0 && !FetchBatch(side, handle, folder, linkError)) return FALSE;
    record = batchRecords_[batchCursor_];
    if (state) *state = batchStates_[batchCursor_];
    // After a full batch the cursor returns to 0 and the next round fetches. After a short one of
    // 3 records it stops at 3, equal to batchCount_, which the test above takes as the end.
    if (++batchCursor_ == BatchSize) batchCursor_ = 0;
    // A name no folder can hold never reaches a caller that would join it into a path.
    if (UsableEntryName(record.cFileName, sizeof record.cFileName)) return TRUE;
  }
}

BOOL FileAccess::NextBatchEntry(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record, DWORD& linkError) {
  return NextFromBatch(side, handle, record, nullptr, nullptr, linkError);
}

// Locally, each folder entry costs an extra search by HasSubfolder, which NextBatchEntry avoids.
BOOL FileAccess::NextBatchEntryWithState(LONG side, SearchHandle handle, WIN32_FIND_DATAA& record,
                                         const std::string& folder, BYTE& state, DWORD& linkError) {
  return NextFromBatch(side, handle, record, &folder, &state, linkError);
}

BOOL FileAccess::HasSubfolder(LONG side, const std::string& folder, DWORD& linkError) {
  linkError = 0;
  if (side == kRemoteSide) return RemoteFolderInside(folder, linkError);
  WIN32_FIND_DATAA record;
  const HANDLE search = FindFirstFileA(JoinPath(folder, "*.*").c_str(), &record);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  BOOL found = FALSE;
  do {
    // The dot entries are directories too; counting them would give nearly every folder a
    // subfolder.
    found = (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(record.cFileName);
  } while (!found && FindNextFileA(search, &record));
  FindClose(search);
  return found;
}

// FALSE with linkError set means unknown, not absent, so callers must check linkError before
// acting on it.
BOOL FileAccess::Exists(LONG side, const std::string& path, DWORD& linkError) {
  WIN32_FIND_DATAA record;
  const SearchHandle search = FindFirstEntry(side, path, record, linkError);
  if (search == kNoSearch) return FALSE;
  CloseFind(side, search);
  return TRUE;
}

}  // namespace orvex
