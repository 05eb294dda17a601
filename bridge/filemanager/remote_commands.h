// Orvex's wrappers of Command's requests. Each returns the export's result unchanged and, but for
// RemoteGetDriveType, reports through `linkError` whether the request failed on the link: 0, or one
// of USBCMD_ERR_INIT to USBCMD_ERR_BAD_REPLY. A Windows error the peer reported is no link error.
// Every export is called through CallCommand (command_calls.h), so a test can log the calls.
#pragma once

#include <string>

#include "command/usbcmd.h"
#include "win32/types.h"

namespace orvex {

// The link error the last request left: USBCMD_GetLastError() when it lies in the link range,
// else 0.
DWORD LinkErrorCode();

DWORD RemoteGetLogicalDrives(DWORD& linkError);
UINT RemoteGetDriveType(const std::string& rootPath);
DWORD RemoteFindFirstFile(const std::string& pattern, WIN32_FIND_DATAA* found, DWORD& linkError);
BOOL RemoteFindNextFile(DWORD findHandle, WIN32_FIND_DATAA* found, DWORD& linkError);
BOOL RemoteFindNextNFiles(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records,
                          DWORD& linkError);
BOOL RemoteFindNextNStates(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records,
                           const std::string& folder, BYTE* states, DWORD& linkError);
BOOL RemoteFindClose(DWORD findHandle, DWORD& linkError);
BOOL RemoteFolderInside(const std::string& folder, DWORD& linkError);
BOOL RemoteBeginSession(DWORD& linkError);
// With the wait cursor shown; a failed call is tried twice more, 100 ms apart.
BOOL RemoteEndSession(DWORD& linkError);
BOOL RemoteRefreshDirectory(DWORD changeCode, const std::string& path, const std::string& name, DWORD& linkError);
DWORD RemoteReadFile(const std::string& source, const std::string& destination, DWORD& linkError);
BOOL RemoteWriteFile(const std::string& source, const std::string& destination, const WIN32_FIND_DATAA* sourceData,
                     DWORD& linkError);
BOOL RemoteCreateFolder(const std::string& path, DWORD& linkError);
DWORD RemoteSetFileAttributes(const std::string& path, DWORD attributes, DWORD& linkError);
DWORD RemoteMoveFile(const std::string& source, const std::string& destination, DWORD& linkError);

}  // namespace orvex
