// The exports of the setup library `nicsetup`, which setup and uninstall programs call to install and
// remove the network cable's software: plain C symbols, ANSI strings, results 1/0 (or a count or an
// index) as each export says.
#pragma once

#include "win32/types.h"

extern "C" {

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
