/*
 * Defines the import slots through which this driver calls NVEXPORT.SYS, each looked up by name.
 */
#include "imports.h"

namespace nvkusb {

kernel::Import<SetUsbFuncPtrRoutine> SetUsbFuncPtr{kNvexportModule, "SetUsbFuncPtr"};
kernel::Import<ResetUsbFuncPtrRoutine> ResetUsbFuncPtr{kNvexportModule, "ResetUsbFuncPtr"};
kernel::Import<GetNdisMCallBackRoutine> GetNdisMCallBack{kNvexportModule, "GetNdisMCallBack"};

}  // namespace nvkusb
