// The shell's file operation, for deleting files and trees and renaming one entry in its folder.
// Only the named paths are touched: a link is removed as itself and never followed, and a list is
// checked whole before anything changes. Copy, move, the recycle bin and questions to the user are
// not offered: such requests fail with a non-zero result and touch nothing.
#pragma once

#include "win32/types.h"

constexpr UINT FO_MOVE = 0x1;
constexpr UINT FO_COPY = 0x2;
constexpr UINT FO_DELETE = 0x3;
constexpr UINT FO_RENAME = 0x4;

using FILEOP_FLAGS = WORD;
constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x1;
constexpr FILEOP_FLAGS FOF_CONFIRMMOUSE = 0x2;
constexpr FILEOP_FLAGS FOF_SILENT = 0x4;
constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x8;
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x10;
constexpr FILEOP_FLAGS FOF_WANTMAPPINGHANDLE = 0x20;
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x40;
constexpr FILEOP_FLAGS FOF_FILESONLY = 0x80;
constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x100;
constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x200;

struct SHFILEOPSTRUCTA {
  HWND hwnd;
  UINT wFunc;
  LPCSTR pFrom;  // paths, each ended by a NUL, the list by one more NUL
  LPCSTR pTo;    // the same
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCSTR lpszProgressTitle;
};

extern "C" {
// 0 on success; otherwise a Win32 error code saying why (also when only part of a list was done).
int SHFileOperationA(SHFILEOPSTRUCTA* operation);
}
