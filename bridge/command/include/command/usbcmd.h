// Command: the remote file-command library. Bound to one bridge cable, it asks the peer PC to run
// file-system calls and answers the peer's requests the same way. Every export acts for the calling
// thread's machine; strings are ANSI and NUL-terminated, buffers and records belong to the caller.
#pragma once

#include "transfer/multifile.h"
#include "win32/types.h"

// Link events handed to the callback: 1 to 6 from the transport's thread, 7 to 9 from the
// library's service thread while it serves the peer's request.
constexpr DWORD USBCMD_EVENT_DEVICE_ATTACH = 1;
constexpr DWORD USBCMD_EVENT_DEVICE_DETACH = 2;
constexpr DWORD USBCMD_EVENT_PEER_EXIST = 3;
constexpr DWORD USBCMD_EVENT_PEER_QUIT = 4;
constexpr DWORD USBCMD_EVENT_RESET_RECEIVE = 5;
constexpr DWORD USBCMD_EVENT_RESET_SEND = 6;
constexpr DWORD USBCMD_EVENT_BEGIN_SESSION = 7;
constexpr DWORD USBCMD_EVENT_END_SESSION = 8;
constexpr DWORD USBCMD_EVENT_REFRESH_DIRECTORY = 9;

// The last-error word: 0, one of these, or the peer's Windows error code.
constexpr DWORD USBCMD_ERR_INIT = 0xA0000000;
constexpr DWORD USBCMD_ERR_SEND = 0xA0000001;
constexpr DWORD USBCMD_ERR_NO_REPLY = 0xA0000002;
constexpr DWORD USBCMD_ERR_BAD_REPLY = 0xA0000003;

// The first word of a reply.
constexpr DWORD USBCMD_REPLY_OK = 0xFFFFFFFE;
constexpr DWORD USBCMD_REPLY_FAILED = 0xFFFFFFFF;

// Request codes.
constexpr DWORD USBCMD_REQ_GET_LOGICAL_DRIVES = 0;
constexpr DWORD USBCMD_REQ_GET_DRIVE_TYPE = 1;
constexpr DWORD USBCMD_REQ_FIND_FIRST_FILE = 2;
constexpr DWORD USBCMD_REQ_FIND_NEXT_FILE = 3;
constexpr DWORD USBCMD_REQ_FIND_CLOSE = 4;
constexpr DWORD USBCMD_REQ_FOLDER_INSIDE = 5;
constexpr DWORD USBCMD_REQ_CREATE_FOLDER = 6;
constexpr DWORD USBCMD_REQ_READ_FILE = 7;
constexpr DWORD USBCMD_REQ_REMOTE_TO_REMOTE = 8;
constexpr DWORD USBCMD_REQ_DELETE_FILE = 9;
constexpr DWORD USBCMD_REQ_REMOVE_DIRECTORY = 10;
constexpr DWORD USBCMD_REQ_CALC_THE_FILE_SIZE = 11;
constexpr DWORD USBCMD_REQ_FIND_NEXT_N_FILES = 12;
constexpr DWORD USBCMD_REQ_FIND_NEXT_N_STATES = 13;
constexpr DWORD USBCMD_REQ_BEGIN_SESSION = 14;
constexpr DWORD USBCMD_REQ_END_SESSION = 15;
constexpr DWORD USBCMD_REQ_REFRESH_DIRECTORY = 16;
constexpr DWORD USBCMD_REQ_SET_FILE_ATTRIBUTES = 17;
constexpr DWORD USBCMD_REQ_MOVE_FILE = 18;

// Failure value of USBCMD_FindFirstFile.
constexpr DWORD USBCMD_INVALID_FIND = 0xFFFFFFFF;

using USBCMD_CALLBACK = void (*)(DWORD event, void* param);

// The parameter of event 9; valid only during the callback.
struct USBCMD_REFRESH_INFO {
  const DWORD* changeCode;
  const char* path;
  const char* name;
};

extern "C" {
BOOL USBCMD_InitService(LPCSTR deviceName, USBCMD_CALLBACK callback);
void USBCMD_ReleaseService();
DWORD USBCMD_GetLastError();

DWORD USBCMD_GetLogicalDrives();
UINT USBCMD_GetDriveType(LPCSTR rootPath);
DWORD USBCMD_FindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* found);
BOOL USBCMD_FindNextFile(DWORD findHandle, WIN32_FIND_DATAA* found);
BOOL USBCMD_FindClose(DWORD findHandle);
BOOL USBCMD_FolderInside(LPCSTR folder);
BOOL USBCMD_CreateFolder(LPCSTR path);
DWORD USBCMD_ReadFile(LPCSTR source, LPCSTR destination);
DWORD USBCMD_RemoteToRemote(LPCSTR source, LPCSTR destination);
DWORD USBCMD_DeleteFile(LPCSTR path);
DWORD USBCMD_RemoveDirectory(LPCSTR path);
BOOL USBCMD_CalcTheFileSize(LPCSTR path, LPCSTR path2, const WIN32_FIND_DATAA* item, DWORD* total);
BOOL USBCMD_FindNextNFiles(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records);
BOOL USBCMD_FindNextNStates(DWORD findHandle, DWORD count, DWORD* found, WIN32_FIND_DATAA* records, LPCSTR folder,
                            BYTE* states);
BOOL USBCMD_BeginSession();
BOOL USBCMD_EndSession();
BOOL USBCMD_RefreshDirectory(DWORD changeCode, LPCSTR path, LPCSTR name);
DWORD USBCMD_SetFileAttributes(LPCSTR path, DWORD attributes);
DWORD USBCMD_MoveFile(LPCSTR source, LPCSTR destination);

// Passed through to the transport; non-zero on success.
BOOL USBCMD_WriteFile(LPCSTR source, LPCSTR destination, const WIN32_FIND_DATAA* sourceData);
BOOL USBCMD_SendXferMultiFileRequest();
BOOL USBCMD_SendFileHeader(const MULTIFILE_HEADER* header);
BOOL USBCMD_GetCheckResult(MULTIFILE_CHECK* check);
BOOL USBCMD_SendFileData(const MULTIFILE_DATA* data);
BOOL USBCMD_SendXferMultiFileComplete();
BOOL USBCMD_SendReadMultiFileRequest();
BOOL USBCMD_SendReadMulFileParameters(BYTE code, LPCSTR source, LPCSTR itemName, LPCSTR destinationFolder);
BOOL USBCMD_ReadFileHeader(MULTIFILE_HEADER* header);
BOOL USBCMD_SendCheckResult(BYTE decision);
BOOL USBCMD_ReadFileData(void* buffer, DWORD maximum, DWORD* received);
BOOL USBCMD_SendReadMultiFileComplete();
}
