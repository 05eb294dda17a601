// SetupAPI over the machine's device tree: the devices are the instance keys of the registry's Enum
// tree (HKLM\SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>) with their "ClassGUID",
// "HardwareID" and "Driver" values; the driver key is "Driver" under ...\Control\Class. Presence is
// the running machine's state, not the registry's: a device is present while it is marked so with
// SetDevicePresent (the registry keeps devices that are unplugged, as Windows does).
// Results follow Win32: TRUE, or FALSE with the last error set.
#pragma once

#include <string_view>

#include "win32/types.h"

using HDEVINFO = void*;
using PBYTE = BYTE*;
using DI_FUNCTION = UINT;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

constexpr DWORD DIGCF_PRESENT = 0x2;
constexpr DWORD SPDRP_HARDWAREID = 0x1;
constexpr DI_FUNCTION DIF_REMOVE = 0x5;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

extern "C" {
// The devices of one class (required here); `enumerator` narrows the walk to one enumerator.
// `flags` is 0 (present and non-present devices) or DIGCF_PRESENT. The list is a snapshot.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
// Past the last device: FALSE with ERROR_NO_MORE_ITEMS.
BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
// SPDRP_HARDWAREID only: the REG_MULTI_SZ as stored (ANSI). None stored, or not a multi-string:
// ERROR_INVALID_DATA. Too small a buffer: ERROR_INSUFFICIENT_BUFFER with `requiredSize` set.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       LPDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       LPDWORD requiredSize);
// DIF_REMOVE only: removes the device's instance key (and its device key when no instance is left)
// and its driver key; a device already removed gives ERROR_NO_SUCH_DEVINST.
BOOL SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
}

namespace winsys {

// Marks a device instance ("USB\VID_2B7C&PID_0000\5&1") present or not on the calling thread's machine.
void SetDevicePresent(std::string_view instanceId, bool present);
// Makes every later call of the named SetupAPI function on the calling thread's machine fail with
// `error`; error 0 lets it work again. For tests of callers' failure handling.
void FailSetupApiCall(std::string_view function, DWORD error);

}  // namespace winsys
