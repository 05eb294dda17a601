// The SetupAPI INF calls over winsys::InfFile. A name without a folder is looked for in %windir%\inf.
// Line contexts stay valid while the INF is open. Results follow Win32: TRUE, or FALSE with the last
// error set (ERROR_SECTION_NOT_FOUND, ERROR_LINE_NOT_FOUND, ERROR_INSUFFICIENT_BUFFER with the size).
#pragma once

#include <optional>

#include "win32/types.h"
#include "winsys/inf_file.h"

using HINF = void*;

struct INFCONTEXT {
  void* Inf;
  void* CurrentInf;
  UINT Section;
  UINT Line;
};
using PINFCONTEXT = INFCONTEXT*;

constexpr DWORD INF_STYLE_WIN4 = 0x2;
constexpr DWORD ERROR_EXPECTED_SECTION_NAME = 0xE0000000;
constexpr DWORD ERROR_BAD_SECTION_NAME_LINE = 0xE0000001;
constexpr DWORD ERROR_SECTION_NOT_FOUND = 0xE0000101;
constexpr DWORD ERROR_LINE_NOT_FOUND = 0xE0000102;

extern "C" {
// INVALID_HANDLE_VALUE on failure; a file the parser refuses gives ERROR_BAD_SECTION_NAME_LINE with
// its line in `errorLine`.
HINF SetupOpenInfFileA(LPCSTR fileName, LPCSTR infClass, DWORD infStyle, UINT* errorLine);
void SetupCloseInfFile(HINF inf);
// `key` null: the section's first line.
BOOL SetupFindFirstLineA(HINF inf, LPCSTR section, LPCSTR key, PINFCONTEXT context);
BOOL SetupFindNextLine(const INFCONTEXT* contextIn, PINFCONTEXT contextOut);
BOOL SetupFindNextMatchLineA(const INFCONTEXT* contextIn, LPCSTR key, PINFCONTEXT contextOut);
DWORD SetupGetFieldCount(const INFCONTEXT* context);
// Field 0 is the key; 1.. the values.
BOOL SetupGetStringFieldA(const INFCONTEXT* context, DWORD fieldIndex, LPSTR returnBuffer, DWORD returnBufferSize,
                          LPDWORD requiredSize);
// The line's values joined by commas. With a context the other arguments are not used.
BOOL SetupGetLineTextA(const INFCONTEXT* context, HINF inf, LPCSTR section, LPCSTR key, LPSTR returnBuffer,
                       DWORD returnBufferSize, LPDWORD requiredSize);
// The section decorated for this platform (".NTamd64", then ".NT"), else the section as given.
BOOL SetupDiGetActualSectionToInstallA(HINF inf, LPCSTR infSectionName, LPSTR infSectionWithExt,
                                       DWORD infSectionWithExtSize, LPDWORD requiredSize, LPSTR* extension);
}

#include <string>

namespace winsys {
// The open INF's full Windows path; empty for a handle that is not open.
std::string InfFilePath(HINF inf);
// Reads and parses an INF by its Windows path; nothing (with the last error set) when it cannot be
// read or is refused.
std::optional<InfFile> ReadInfFile(const std::string& windowsPath);
}  // namespace winsys
