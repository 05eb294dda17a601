// The requesting side: every export builds its request, waits for the reply and checks that the
// reply has the shape its code calls for before anything is copied out.
#include <algorithm>
#include <cstring>

#include "library.h"
#include "protocol.h"

using namespace command;

namespace {

// Starts an export: the last-error word is cleared.
Library& Begin() {
  Library& library = ThisLibrary();
  library.lastError = 0;
  return library;
}

// Caller strings the request will carry; a missing or over-long one fails the export here with
// the error the peer would give it.
bool Fits(Library& library, std::initializer_list<const char*> texts) {
  // The texts are checked in order and the first bad one sets the error. At most 260 characters
  // are looked at, so a text of 259 passes and a longer one fails without being read to its end.
  for (const char* text : texts) {
    if (!text) {
      library.lastError = ERROR_INVALID_PARAMETER;
      return false;
    }
    if (strnlen(text, kMaxPathChars + 1) > kMaxPathChars) {
      library.lastError = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
  }
  return true;
}

// The code leads the packet; an export appends its arguments behind it, in the order the peer
// reads them.
ByteWriter Request(DWORD code) {
  ByteWriter out;
  out.u32(code);
  return out;
}

// When nothing comes back, Exchange has already set the last-error word, so callers just return
// their own failure value and leave the word alone.
std::optional<std::vector<std::uint8_t>> Send(Library& library, const ByteWriter& request,
                                              DWORD timeoutMs = kReplyWaitMs) {
  return Exchange(library, request.bytes(), timeoutMs);
}

// A reply that is not the shape its code calls for.
std::nullopt_t BadReply(Library& library) {
  // The nullopt lets helpers that return an optional finish in one statement. Exports of other
  // types discard it with a comma and return their own failure value.
  library.lastError = USBCMD_ERR_BAD_REPLY;
  return std::nullopt;
}

// The u32 result of a reply that carries exactly that.
std::optional<DWORD> ResultWord(Library& library, const std::optional<std::vector<std::uint8_t>>& reply) {
  if (!reply) return std::nullopt;
  if (reply->size() != 4) return BadReply(library);
  return FirstWord(*reply);
}

// A reply that carries nothing after its status.
BOOL Done(Library& library, const std::optional<std::vector<std::uint8_t>>& reply) {
  if (!reply) return FALSE;
  // An empty result is the success case here, unlike an absent one, whose error is already set.
  if (!reply->empty()) return BadReply(library), FALSE;
  return TRUE;
}

// A peer's find record, accepted only with its name ending inside the record.
std::optional<WIN32_FIND_DATAA> TakeRecord(ByteReader& in) {
  WIN32_FIND_DATAA record = in.findData();
  if (!in.ok() || !std::memchr(record.cFileName, 0, sizeof record.cFileName)) return std::nullopt;
  // A short name without its end is no reason to refuse the record; it is cut by a NUL in its last
  // byte.
  record.cAlternateFileName[sizeof record.cAlternateFileName - 1] = '\0';
  return record;
}

// Callers pass Begin() as the library, so the word is cleared before Fits can set it. A failure
// and a peer's result of 0 both return 0, and only the last-error word tells them apart.
DWORD OneCallResult(Library& library, DWORD code, std::initializer_list<const char*> paths,
                    DWORD timeoutMs = kReplyWaitMs) {
  if (!Fits(library, paths)) return 0;
  ByteWriter request = Request(code);
  for (const char* path : paths) request.cstring(path);
  return ResultWord(library, Send(library, request, timeoutMs)).value_or(0);
}

// Codes 12 and 13. The caller's arrays hold `n` records (and `n` state bytes). A batch the peer cut
// short for room is followed by another request, so a short batch means the end of the listing.
BOOL FindNextBatch(DWORD code, DWORD handle, DWORD n, DWORD* found, WIN32_FIND_DATAA* records, const char* folder,
                   BYTE* states) {
  Library& library = Begin();
  const bool withStates = code == USBCMD_REQ_FIND_NEXT_N_STATES;
  if (!found || (n > 0 && !records) || (withStates && n > 0 && !states)) {
    library.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (withStates && !Fits(library, {folder})) return FALSE;
  DWORD total = 0;
  // The body runs once even when `n` is 0, so an empty request still goes to the peer and its
  // failure is still reported.
  do {
    // With `n` at 200 the first request asks for 161 and, if all of them come, the second for 39.
    // The difference cannot wrap, because a batch larger than asked is refused below and `total`
    // stays within `n`.
    const DWORD ask = std::min(n - total, kMaxBatch);
    ByteWriter request = Request(code);
    request.u32(handle).u32(ask);
    if (withStates) request.cstring(folder);
    const auto reply = Send(library, request);
    if (!reply) return FALSE;
    ByteReader in(*reply);
    const DWORD count = in.u32();
    // Checked before `count` serves as a length or an index; this keeps the writes inside the
    // caller's arrays.
    if (!in.ok() || count > ask) return BadReply(library), FALSE;
    // The state bytes lie together ahead of the entries, one for each entry in the same order.
    const auto batchStates = withStates ? in.raw(count) : std::span<const std::uint8_t>();
    if (!in.ok()) return BadReply(library), FALSE;
    // Taken after the count and the states, so that the size below covers packed entries alone,
    // which is what BatchEntryRoom measures.
    const std::size_t entriesStart = reply->size() - in.left();
    for (DWORD i = 0; i < count; ++i) {
      auto record = TakeEntry(in);
      // A bad entry fails the whole call. Records stored before it stay in the caller's array, but
      // `*found` is not written, so they do not count.
      if (!record) return BadReply(library), FALSE;
      records[total + i] = *record;
    }
    if (!in.done()) return BadReply(library), FALSE;
    if (withStates) std::copy(batchStates.begin(), batchStates.end(), states + total);
    total += count;
    const std::size_t entryBytes = reply->size() - entriesStart, room = BatchEntryRoom(code, ask);
    // The first test keeps the unsigned subtraction from wrapping. Without states the room is 6136
    // and the largest entry 296: entries of 5900 bytes leave 236, so the peer may have stopped for
    // room and is asked again, while 5000 bytes leave 1136 and a short batch is the end. An empty
    // batch leaves the full room, so it also ends the loop.
    const bool cutForRoom = entryBytes <= room && room - entryBytes < kLargestEntry;
    if (count < ask && !cutForRoom) break;  // the listing's end
  } while (total < n);
  *found = total;
  return TRUE;
}

}  // namespace

extern "C" {

DWORD USBCMD_GetLogicalDrives() {
  Library& library = Begin();
  return ResultWord(library, Send(library, Request(USBCMD_REQ_GET_LOGICAL_DRIVES))).value_or(0);
}

UINT USBCMD_GetDriveType(LPCSTR rootPath) {
  return OneCallResult(Begin(), USBCMD_REQ_GET_DRIVE_TYPE, {rootPath});
}

DWORD USBCMD_FindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* found) {
  Library& library = Begin();
  if (!found) {
    library.lastError = ERROR_INVALID_PARAMETER;
    return USBCMD_INVALID_FIND;
  }
  if (!Fits(library, {pattern})) return USBCMD_INVALID_FIND;
  const auto reply = Send(library, Request(USBCMD_REQ_FIND_FIRST_FILE).cstring(pattern));
  if (!reply) return USBCMD_INVALID_FIND;
  ByteReader in(*reply);
  const DWORD handle = in.u32();
  const auto record = TakeRecord(in);
  // The reply must be the handle and one full record with nothing behind it. The caller's record
  // is written only after this check, so a failed call leaves it as it was.
  if (!record || !in.done()) return BadReply(library), USBCMD_INVALID_FIND;
  *found = *record;
  return handle;
}

BOOL USBCMD_FindNextFile(DWORD findHandle, WIN32_FIND_DATAA* found) {
  Library& library = Begin();
  if (!found) {
    library.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // The handle goes out as the caller gave it; whether it names an open listing is for the peer to
  // decide.
  const auto reply = Send(library, Request(USBCMD_REQ_FIND_NEXT_FILE).u32(findHandle));
  if (!reply) return FALSE;
  ByteReader in(*reply);
  const auto record = TakeRecord(in);
  if (!record || !in.done()) return BadReply(library), FALSE;
  *found = *record;
  return TRUE;
}

BOOL USBCMD_FindClose(DWORD findHandle) {
  Library& library = Begin();
  return Done(library, Send(library, Request(USBCMD_REQ_FIND_CLOSE).u32(findHandle)));
}

// A non-zero result word becomes exactly 1. FALSE means either a zero answer or a failure, so the
// last-error word has to be read to tell which.
BOOL USBCMD_FolderInside(LPCSTR folder) { return OneCallResult(Begin(), USBCMD_REQ_FOLDER_INSIDE, {folder}) ? 1 : 0; }
BOOL USBCMD_CreateFolder(LPCSTR path) { return OneCallResult(Begin(), USBCMD_REQ_CREATE_FOLDER, {path}) ? 1 : 0; }

DWORD USBCMD_ReadFile(LPCSTR source, LPCSTR destination) {
  // Waits up to ten minutes for the reply instead of the usual five.
  return OneCallResult(Begin(), USBCMD_REQ_READ_FILE, {source, destination}, kLongReplyWaitMs);
}

DWORD USBCMD_RemoteToRemote(LPCSTR source, LPCSTR destination) {
  return OneCallResult(Begin(), USBCMD_REQ_REMOTE_TO_REMOTE, {source, destination});
}

DWORD USBCMD_DeleteFile(LPCSTR path) { return OneCallResult(Begin(), USBCMD_REQ_DELETE_FILE, {path}); }
DWORD USBCMD_RemoveDirectory(LPCSTR path) { return OneCallResult(Begin(), USBCMD_REQ_REMOVE_DIRECTORY, {path}); }
DWORD USBCMD_MoveFile(LPCSTR source, LPCSTR destination) {
  return OneCallResult(Begin(), USBCMD_REQ_MOVE_FILE, {source, destination});
}

DWORD USBCMD_SetFileAttributes(LPCSTR path, DWORD attributes) {
  Library& library = Begin();
  if (!Fits(library, {path})) return 0;
  // Built here and not by OneCallResult, which can carry only strings: the attributes follow the
  // path as a number.
  return ResultWord(library, Send(library, Request(USBCMD_REQ_SET_FILE_ATTRIBUTES).cstring(path).u32(attributes)))
      .value_or(0);
}

BOOL USBCMD_CalcTheFileSize(LPCSTR path, LPCSTR path2, const WIN32_FIND_DATAA* item, DWORD* total) {
  Library& library = Begin();
  if (!item || !total) {
    library.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (!Fits(library, {path, path2})) return FALSE;
  ByteWriter request = Request(USBCMD_REQ_CALC_THE_FILE_SIZE);
  // `*total` is input as well as output. Its present value travels in the request, so the caller
  // must set it first, and it is replaced only when a result word has arrived.
  request.cstring(path).cstring(path2).findData(*item).u32(*total);
  const auto result = ResultWord(library, Send(library, request, kLongReplyWaitMs));
  if (!result) return FALSE;
  *total = *result;
  return TRUE;
}

BOOL USBCMD_FindNextNFiles(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records) {
  // The null folder and states are allowed because FindNextBatch looks at them only for the code
  // with states.
  return FindNextBatch(USBCMD_REQ_FIND_NEXT_N_FILES, findHandle, count, found, records, nullptr, nullptr);
}

BOOL USBCMD_FindNextNStates(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records, LPCSTR folder,
                            BYTE* states) {
  return FindNextBatch(USBCMD_REQ_FIND_NEXT_N_STATES, findHandle, count, found, records, folder, states);
}

BOOL USBCMD_BeginSession() {
  Library& library = Begin();
  return Done(library, Send(library, Request(USBCMD_REQ_BEGIN_SESSION)));
}

BOOL USBCMD_EndSession() {
  Library& library = Begin();
  return Done(library, Send(library, Request(USBCMD_REQ_END_SESSION)));
}

BOOL USBCMD_RefreshDirectory(DWORD changeCode, LPCSTR path, LPCSTR name) {
  Library& library = Begin();
  // A null path or name fails here without a request being sent, but an empty string passes and is
  // sent.
  if (!Fits(library, {path, name})) return FALSE;
  return Done(library, Send(library, Request(USBCMD_REQ_REFRESH_DIRECTORY).u32(changeCode).cstring(path).cstring(name)));
}

}  // extern "C"
