// NVKUSB.SYS, the cable's USB function driver: what other drivers and the simulation see of it.
#pragma once

#include "nvexport/records.h"

constexpr const char* kNvkusbModule = "NVKUSB.SYS";

extern "C" {
// Published through SetUsbFuncPtr: fills the miniport's table and registers every queued cable in D0.
void NTAPI CleanUsbQueue(UsbOperationTable* table);
}

namespace nvkusb {

kernel::DriverImage Image();

}  // namespace nvkusb
