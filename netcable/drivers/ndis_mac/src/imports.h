// What the miniport imports from NVEXPORT.SYS (bound by the loader).
#pragma once

#include "kernel/loader.h"
#include "nvexport/records.h"

namespace netbulk {

extern kernel::Import<SetNdisMCallBackRoutine> SetNdisMCallBack;
extern kernel::Import<ResetNdisMCallBackRoutine> ResetNdisMCallBack;
extern kernel::Import<GetUsbFuncPtrRoutine> GetUsbFuncPtr;

}  // namespace netbulk
