// The Win32 registry calls over the calling thread's machine registry (MachineRegistry()).
//
// Results are Win32 error codes (ERROR_SUCCESS on success). Strings are ANSI (UTF-8): string values
// stored in UTF-16 are handed out converted, with exactly the terminators they were stored with.
// Sub-keys are enumerated in a stable order (by name without regard to case), so after a deletion
// the keys behind it move down one index. RegDeleteKeyA follows the machine's Windows family: on
// Windows 95/98 it removes the key with its sub-keys, on the NT family it refuses a key that has
// sub-keys (ERROR_ACCESS_DENIED). A registry file that cannot be opened or written gives
// ERROR_REGISTRY_IO_FAILED.
#pragma once

#include "win32/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;

extern "C" {
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Counts in characters without the terminator; data sizes in bytes as RegQueryValueExA gives them.
// The class, security and time out-parameters are answered with empty values.
LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classNameSize, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWriteTime);
// `nameSize` holds the buffer's size in characters and receives the name's length; a name that does
// not fit with its terminator gives ERROR_MORE_DATA. Past the last sub-key: ERROR_NO_MORE_ITEMS.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                   LPDWORD classNameSize, LPFILETIME lastWriteTime);
// Without `data` only the type and size are given; data that does not fit gives ERROR_MORE_DATA with
// the size needed, and the buffer's contents are then undefined (here: untouched).
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Opens the key, creating it (and missing parents) when needed. `disposition` is not filled.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM desired,
                     void* securityAttributes, PHKEY result, LPDWORD disposition);
// String types are given in ANSI and stored as UTF-16 (a missing terminator is added).
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegCloseKey(HKEY key);
}
