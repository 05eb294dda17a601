// What NVKUSB.SYS imports from NVEXPORT.SYS (bound by the loader).
#pragma once

#include "kernel/loader.h"
#include "nvexport/records.h"

namespace nvkusb {

extern kernel::Import<SetUsbFuncPtrRoutine> SetUsbFuncPtr;
extern kernel::Import<ResetUsbFuncPtrRoutine> ResetUsbFuncPtr;
extern kernel::Import<GetNdisMCallBackRoutine> GetNdisMCallBack;

}  // namespace nvkusb
