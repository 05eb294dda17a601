// The shell's file information: the display name and type name of a file, folder or drive, and its
// index in the system icon set. No icon handle is ever made: a window draws the icon by its index
// (win32::SystemIconName names each picture).
#pragma once

#include "win32/types.h"

using HICON = void*;

constexpr UINT SHGFI_LARGEICON = 0x0;
constexpr UINT SHGFI_SMALLICON = 0x1;
constexpr UINT SHGFI_ICON = 0x100;
constexpr UINT SHGFI_DISPLAYNAME = 0x200;
constexpr UINT SHGFI_TYPENAME = 0x400;
constexpr UINT SHGFI_SYSICONINDEX = 0x4000;
// The flags this shell answers; every other bit is ignored.
constexpr UINT kShellInfoFlags = SHGFI_SMALLICON | SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_SYSICONINDEX;

struct SHFILEINFOA {
  HICON hIcon;  // always null here
  int iIcon;
  DWORD dwAttributes;
  CHAR szDisplayName[MAX_PATH];
  CHAR szTypeName[80];
};

extern "C" {
// Fills `info` for the existing entry or mapped drive root `path`. With SHGFI_SYSICONINDEX the
// result is the system image list (large, or small with SHGFI_SMALLICON), also for the empty path;
// otherwise non-zero on success. 0 when the path names nothing or `infoSize` is too small.
DWORD_PTR SHGetFileInfoA(LPCSTR path, DWORD fileAttributes, SHFILEINFOA* info, UINT infoSize, UINT flags);
}

namespace win32 {

// The system image lists SHGetFileInfoA hands out: stand-in handles, never pointers.
constexpr DWORD_PTR kSystemLargeImageList = 0x51A1;
constexpr DWORD_PTR kSystemSmallImageList = 0x51A2;

// The system icon set, by index.
enum SystemIcon : int {
  iconFolder,
  iconDocument,
  iconApplication,
  iconFloppyDrive,
  iconRemovableDrive,
  iconFixedDrive,
  iconNetworkDrive,
  iconCdDrive,
  iconRamDrive,
  kSystemIconCount,
};

// A freedesktop icon name for each index ("folder", "drive-harddisk", ...); nullptr past the set.
const char* SystemIconName(int index);

}  // namespace win32
