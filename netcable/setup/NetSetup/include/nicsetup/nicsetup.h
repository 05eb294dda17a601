// The exports of the setup library `nicsetup`, which setup and uninstall programs call to install and
// remove the network cable's software: plain C symbols, ANSI strings, results 1/0 (or a count or an
// index) as each export says.
#pragma once

#include "win32/types.h"

extern "C" {

// The entry point: on process attach it keeps the module handle. The shared library runs it when
// it is loaded.
BOOL LibMain(HINSTANCE module, DWORD reason, LPVOID reserved);
// Shows the adapter dialog of "setupres.dll": the physical adapters' names, the first selected.
// The index chosen with OK; -1 without the library or without an adapter.
int HrSelectAdapter();

// ---- uninstall hooks (the arguments are not used) ----
// Before the product's files go: the adapter, the router, the cable's devices, the package's INF
// and driver files and the staging folder leave; the restart flag says whether the router was there.
int UninstInitialize(void* window, void* instance, void* commandLine);
// After the files went: when the restart flag is set (or missing), the restart dialog; checked and
// OK restarts Windows.
int UninstUnInitialize(void* window, void* instance, void* commandLine);

// ---- network components and bindings (component ids at most 255 characters) ----
// Class index: 0 adapters, 1 protocols, 2 services, 3 clients. 1 when installed and applied.
int HrInstallNetComponent(LPCSTR componentId, DWORD classIndex);
int HrUninstallNetComponent(LPCSTR componentId);
// Adapters count only while their device is present.
int HrIsComponentInstalled(LPCSTR componentId);
// Disables every binding path above the component that reaches it (ids compared without regard to
// case); 1 when one was disabled and the change applied.
int HrUnbindAllComponents(LPCSTR componentId);
// Disables every binding path below the component; as above.
int HrUnbindAllAdapters(LPCSTR componentId);
int HrIsBoundTo(LPCSTR upperId, LPCSTR lowerId);
int HrBindProtocolToAdapter(LPCSTR protocolId, LPCSTR adapterId);
int HrUnbindProtocolFromAdapter(LPCSTR protocolId, LPCSTR adapterId);
// The physical adapter at the index (-1: every one).
int HrBindProtocolByIndex(LPCSTR protocolId, int adapterIndex);
// Whether the protocol is bound to the physical adapter at the index (-1: the first).
int HrDetectProtocolBindingByIndex(LPCSTR protocolId, int adapterIndex);
int HrIsProtocolBound(LPCSTR protocolId);
int HrGetAdapterCount();

// ---- devices and INF files ----
// A root-enumerated "Net" device with this hardware id, installed with its best driver (or one the
// user picks from a folder). 1 when installed; otherwise no device is left.
int HrInstallNetAdapter(LPCSTR hardwareId);
// Removes the present "Net" devices whose first hardware id is this one (without regard to case).
// Non-zero after the walk; 0 when the class is unknown.
int HrRemoveNetAdapter(LPCSTR hardwareId);
// Removes present cable devices of any class but "usb". Non-zero after the walk; 0 when the device
// list cannot be had (the last error tells why).
int HrDeleteUnknownUsbDevice();
// Installs the INF's driver on every present cable. Non-zero on success.
int HrUpdateUsbPnp(LPCSTR infPath);
// Copies folder\name into the Windows INF folder and stores it as an OEM INF. The name is a plain
// file name of at most 31 characters. Non-zero on success.
int HrCopyInfOem(LPCSTR sourceFolder, LPCSTR infName);
// 1 when the cable's file-transfer package is installed.
int HrDetectFileTransfer();
// Removes the file-transfer package's INF files and the cable's USB devices; as HrDeleteUnknownUsbDevice.
int HrRemoveFileTransfer();
// Deletes the stored OEM INF files (and their .pnf) of this package.
int HrDeleteOemInf2k();

}
