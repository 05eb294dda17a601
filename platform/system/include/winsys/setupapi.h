// SetupAPI over the machine's device tree: the devices are the instance keys of the registry's Enum
// tree (HKLM\SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>) with their "ClassGUID",
// "Class", "HardwareID", "Service" and "Driver" values; the driver key is "Driver" under
// ...\Control\Class (InfPath, InfSection, MatchingDeviceId, DriverDesc). Presence is the machine's
// state, not the registry's: a device is present while it is marked so with SetDevicePresent (the
// registry keeps devices that are unplugged, as Windows does); a machine with a data folder keeps the
// marks in "devices-present.txt" there, so every program of the machine sees the same devices.
//
// Drivers come from INF files (winsys/setupapi_inf.h): the compatible drivers of a device are the
// models lines of the INFs in %windir%\inf (or a folder the user picks) that name one of its hardware
// ids; the earlier the id in the device's list, the better the driver. Installing writes the driver
// key and the service the install section's ".Services" adds, and runs the co-installers its
// ".CoInstallers" section registers (see winsys/co_installers.h).
// Results follow Win32: TRUE, or FALSE with the last error set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/types.h"

using HDEVINFO = void*;
using PBYTE = BYTE*;
using DI_FUNCTION = UINT;
using DWORDLONG = std::uint64_t;
using PVOID = void*;
using PBOOL = BOOL*;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DRVINFO_DATA_A {
  DWORD cbSize;
  DWORD DriverType;
  ULONG_PTR Reserved;
  CHAR Description[256];
  CHAR MfgName[256];
  CHAR ProviderName[256];
  FILETIME DriverDate;
  DWORDLONG DriverVersion;
};
using PSP_DRVINFO_DATA_A = SP_DRVINFO_DATA_A*;

// cbSize is sizeof(SP_DRVINFO_DETAIL_DATA_A); the hardware ids run on past the record's end.
struct SP_DRVINFO_DETAIL_DATA_A {
  DWORD cbSize;
  FILETIME InfDate;
  DWORD CompatIDsOffset;
  DWORD CompatIDsLength;
  ULONG_PTR Reserved;
  CHAR SectionName[256];
  CHAR InfFileName[260];
  CHAR DrvDescription[256];
  CHAR HardwareID[1];
};
using PSP_DRVINFO_DETAIL_DATA_A = SP_DRVINFO_DETAIL_DATA_A*;

// What a co-installer gets: PostProcessing is set on the call after the class installer, which
// carries the class installer's result in InstallResult.
struct COINSTALLER_CONTEXT_DATA {
  BOOL PostProcessing;
  DWORD InstallResult;
  PVOID PrivateData;
};
using PCOINSTALLER_CONTEXT_DATA = COINSTALLER_CONTEXT_DATA*;
using CoInstallerProc = DWORD (*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);

constexpr DWORD DIGCF_PRESENT = 0x2;
constexpr DWORD DIGCF_ALLCLASSES = 0x4;
constexpr DWORD DICD_GENERATE_ID = 0x1;
constexpr DWORD SPDIT_COMPATDRIVER = 0x2;
constexpr DWORD SPDRP_HARDWAREID = 0x1;
constexpr DWORD SPDRP_SERVICE = 0x4;
constexpr DWORD SPDRP_CLASS = 0x7;
constexpr DI_FUNCTION DIF_INSTALLDEVICE = 0x2;
constexpr DI_FUNCTION DIF_REMOVE = 0x5;
constexpr DI_FUNCTION DIF_SELECTBESTCOMPATDRV = 0x17;
constexpr DI_FUNCTION DIF_REGISTERDEVICE = 0x19;
constexpr DI_FUNCTION DIF_NEWDEVICEWIZARD_FINISHINSTALL = 0x1E;
constexpr DWORD INSTALLFLAG_FORCE = 0x1;
constexpr DWORD SPOST_PATH = 1;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_CLASS_MISMATCH = 0xE0000201;
constexpr DWORD ERROR_NO_DRIVER_SELECTED = 0xE0000203;
constexpr DWORD ERROR_INVALID_DEVINST_NAME = 0xE0000205;
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000206;
constexpr DWORD ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
constexpr DWORD ERROR_DEVINFO_NOT_REGISTERED = 0xE0000208;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;
constexpr DWORD ERROR_DI_POSTPROCESSING_REQUIRED = 0xE0000226;
constexpr DWORD ERROR_NO_COMPAT_DRIVERS = 0xE0000228;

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
// DIF_REMOVE removes the device's instance key (and its device key when no instance is left) and
// its driver key; a device already removed gives ERROR_NO_SUCH_DEVINST. DIF_REGISTERDEVICE writes a
// device made by SetupDiCreateDeviceInfoA (present from then on); DIF_SELECTBESTCOMPATDRV selects the
// best of the built list (none: ERROR_NO_COMPAT_DRIVERS); DIF_INSTALLDEVICE installs the selected
// driver between the co-installers' two calls; DIF_NEWDEVICEWIZARD_FINISHINSTALL only reaches the
// co-installers.
BOOL SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);

// The GUIDs of the setup classes with this name (the "Class" values under ...\Control\Class, and the
// standard classes a fresh machine has).
BOOL SetupDiClassGuidsFromNameA(LPCSTR className, GUID* classGuidList, DWORD classGuidListSize, LPDWORD requiredSize);
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// DICD_GENERATE_ID: the instance id "ROOT\<NAME>\000N" with the first free N. The device is
// written only by DIF_REGISTERDEVICE.
BOOL SetupDiCreateDeviceInfoA(HDEVINFO deviceInfoSet, LPCSTR deviceName, const GUID* classGuid, LPCSTR deviceDescription,
                              HWND parent, DWORD creationFlags, PSP_DEVINFO_DATA deviceInfoData);
// SPDRP_HARDWAREID only: a multi-string (ANSI, double NUL-terminated).
BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       const BYTE* propertyBuffer, DWORD propertyBufferSize);
BOOL SetupDiBuildDriverInfoList(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD driverType);
// Asks the user for a folder (winsys::SetOemFolderPrompt), builds the device's drivers from the
// INFs there and selects the best. Cancelled: ERROR_CANCELLED; nothing fits: ERROR_NO_COMPAT_DRIVERS.
BOOL SetupDiSelectOEMDrv(HWND parent, HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiGetSelectedDriverA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PSP_DRVINFO_DATA_A driverInfoData);
// A buffer of at least the record but too small for every hardware id: FALSE with
// ERROR_INSUFFICIENT_BUFFER, the record filled up to the ids that fit.
BOOL SetupDiGetDriverInfoDetailA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 PSP_DRVINFO_DATA_A driverInfoData, PSP_DRVINFO_DETAIL_DATA_A driverInfoDetailData,
                                 DWORD driverInfoDetailDataSize, LPDWORD requiredSize);

// Installs the INF's driver for `hardwareId` on every present device that has that id (forced with
// INSTALLFLAG_FORCE), stores the INF as an OEM INF, then sends DIF_NEWDEVICEWIZARD_FINISHINSTALL.
// No present device with the id: ERROR_NO_SUCH_DEVINST.
BOOL UpdateDriverForPlugAndPlayDevicesW(HWND parent, const char16_t* hardwareId, const char16_t* fullInfPath,
                                        DWORD installFlags, PBOOL rebootRequired);
// Stores the INF in %windir%\inf as oemN.inf with its precompiled oemN.pnf; an INF already stored
// with the same bytes keeps its name. The stored name goes to `destinationInfFileName`.
BOOL SetupCopyOEMInfW(const char16_t* sourceInfFileName, const char16_t* oemSourceMediaLocation, DWORD oemSourceMediaType,
                      DWORD copyStyle, char16_t* destinationInfFileName, DWORD destinationInfFileNameSize,
                      LPDWORD requiredSize, char16_t** destinationInfFileNameComponent);
}

namespace winsys {

// Marks a device instance ("USB\VID_2B7C&PID_0000\5&1") present or not on the calling thread's machine.
void SetDevicePresent(std::string_view instanceId, bool present);
// Makes every later call of the named SetupAPI function on the calling thread's machine fail with
// `error`; error 0 lets it work again. For tests of callers' failure handling.
void FailSetupApiCall(std::string_view function, DWORD error);
// The setup classes every installation has: name and GUID ("Net", "{4D36E972-...}").
std::vector<std::pair<std::string, std::string>> StandardSetupClasses();
// Whether a device instance is marked present on the calling thread's machine.
bool DevicePresent(std::string_view instanceId);

// The folder prompt of SetupDiSelectOEMDrv: a Windows path, or nothing when the user cancels. A
// process without one cancels.
using OemFolderPrompt = std::function<std::optional<std::string>()>;
void SetOemFolderPrompt(OemFolderPrompt prompt);

}  // namespace winsys
