/*
 * Wraps each request to the peer so that callers get the export's own result plus a separate link
 * error. Most wrappers go through Request, which makes the call by way of CallCommand and asks for
 * the link error only when the result equals that request's failure value. RemoteGetDriveType
 * reports no link error, and RemoteEndSession has its own loop because it retries.
 */
#include "remote_commands.h"

#include "command_calls.h"
#include "formkit/wait_cursor.h"
#include "win32/sync.h"

namespace orvex {
namespace {

constexpr DWORD kEndSessionRetryMs = 100;
constexpr int kEndSessionCalls = 3;

// Runs one request: the link error is cleared first and read only when the request failed.
template <class Result, class Call>
Result Request(std::string_view exportName, std::string_view path, Result failureValue, DWORD& linkError, Call call) {
  // Cleared before the call, so a caller that reuses one variable for several requests does not
  // see an earlier request's error after a success.
  linkError = 0;
  const Result result = CallCommand(exportName, path, call);
  // A failure whose error lies outside the link range leaves 0 here, so callers must test the
  // result as well as linkError.
  if (result == failureValue) linkError = LinkErrorCode();
  return result;
}

}  // namespace

// The range test relies on the numbering of the USBCMD_ERR_ constants: a link error numbered
// outside USBCMD_ERR_INIT to USBCMD_ERR_BAD_REPLY would be reported as 0.
DWORD LinkErrorCode() {
  const DWORD error = USBCMD_GetLastError();
  return error >= USBCMD_ERR_INIT && error <= USBCMD_ERR_BAD_REPLY ? error : 0;
}

DWORD RemoteGetLogicalDrives(DWORD& linkError) {
  return Request<DWORD>("USBCMD_GetLogicalDrives", {}, 0, linkError, [] { return USBCMD_GetLogicalDrives(); });
}

UINT RemoteGetDriveType(const std::string& rootPath) {
  return CallCommand("USBCMD_GetDriveType", rootPath, [&] { return USBCMD_GetDriveType(rootPath.c_str()); });
}

// Failure is USBCMD_INVALID_FIND here, not 0 as in the other requests that return a DWORD.
DWORD RemoteFindFirstFile(const std::string& pattern, WIN32_FIND_DATAA* found, DWORD& linkError) {
  return Request<DWORD>("USBCMD_FindFirstFile", pattern, USBCMD_INVALID_FIND, linkError, [&] { return USBCMD_FindFirstFile(pattern.c_str(), found); });
}

BOOL RemoteFindNextFile(DWORD findHandle, WIN32_FIND_DATAA* found, DWORD& linkError) {
  return Request<BOOL>("USBCMD_FindNextFile", {}, FALSE, linkError, [&] { return USBCMD_FindNextFile(findHandle, found); });
}

BOOL RemoteFindNextNFiles(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records,
                          DWORD& linkError) {
  return Request<BOOL>("USBCMD_FindNextNFiles", {}, FALSE, linkError, [&] { return USBCMD_FindNextNFiles(findHandle, count, found, records); });
}

// The folder is handed to the export and also to CallCommand as the path of the call; the plain
// FindNext wrappers have only a handle and pass an empty path.
BOOL RemoteFindNextNStates(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records,
                           const std::string& folder, BYTE* states, DWORD& linkError) {
  return Request<BOOL>("USBCMD_FindNextNStates", folder, FALSE, linkError, [&] {
    return USBCMD_FindNextNStates(findHandle, count, found, records, folder.c_str(), states);
  });
}

BOOL RemoteFindClose(DWORD findHandle, DWORD& linkError) {
  return Request<BOOL>("USBCMD_FindClose", {}, FALSE, linkError, [&] { return USBCMD_FindClose(findHandle); });
}

// FALSE alone does not say whether the link failed; linkError tells that case apart.
BOOL RemoteFolderInside(const std::string& folder, DWORD& linkError) {
  return Request<BOOL>("USBCMD_FolderInside", folder, FALSE, linkError, [&] { return USBCMD_FolderInside(folder.c_str()); });
}

BOOL RemoteBeginSession(DWORD& linkError) {
  return Request<BOOL>("USBCMD_BeginSession", {}, FALSE, linkError, [] { return USBCMD_BeginSession(); });
}

BOOL RemoteEndSession(DWORD& linkError) {
  formkit::WaitCursor wait;
  linkError = 0;
  BOOL ended = FALSE;
  for (int call = 0; call < kEndSessionCalls && !ended; ++call) {
    // The pause comes before a retry only, so a first call that succeeds costs no delay, and three
    // failing calls add 200 ms of sleep on the calling thread.
    if (call > 0) Sleep(kEndSessionRetryMs);
    ended = CallCommand("USBCMD_EndSession", {}, [] { return USBCMD_EndSession(); });
  }
  // Read once after the loop, so the error reported is that of the last call, and a retry that
  // succeeds leaves 0.
  if (!ended) linkError = LinkErrorCode();
  return ended;
}

BOOL RemoteRefreshDirectory(DWORD changeCode, const std::string& path, const std::string& name, DWORD& linkError) {
  return Request<BOOL>("USBCMD_RefreshDirectory", path, FALSE, linkError,
                       [&] { return USBCMD_RefreshDirectory(changeCode, path.c_str(), name.c_str()); });
}

DWORD RemoteReadFile(const std::string& source, const std::string& destination, DWORD& linkError) {
  return Request<DWORD>("USBCMD_ReadFile", source, 0, linkError, [&] { return USBCMD_ReadFile(source.c_str(), destination.c_str()); });
}

BOOL RemoteWriteFile(const std::string& source, const std::string& destination, const WIN32_FIND_DATAA* sourceData,
                     DWORD& linkError) {
  return Request<BOOL>("USBCMD_WriteFile", source, FALSE, linkError,
                       [&] { return USBCMD_WriteFile(source.c_str(), destination.c_str(), sourceData); });
}

BOOL RemoteCreateFolder(const std::string& path, DWORD& linkError) {
  return Request<BOOL>("USBCMD_CreateFolder", path, FALSE, linkError, [&] { return USBCMD_CreateFolder(path.c_str()); });
}

DWORD RemoteSetFileAttributes(const std::string& path, DWORD attributes, DWORD& linkError) {
  return Request<DWORD>("USBCMD_SetFileAttributes", path, 0, linkError, [&] { return USBCMD_SetFileAttributes(path.c_str(), attributes); });
}

// Only the source reaches CallCommand as the path, as in the read and write wrappers; the
// destination goes to the export alone.
DWORD RemoteMoveFile(const std::string& source, const std::string& destination, DWORD& linkError) {
  return Request<DWORD>("USBCMD_MoveFile", source, 0, linkError, [&] { return USBCMD_MoveFile(source.c_str(), destination.c_str()); });
}

}  // namespace orvex
