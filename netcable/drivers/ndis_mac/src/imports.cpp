/*
 * Defines the slots through which the miniport reaches NVEXPORT.SYS, each pairing a routine type
 * with its export name.
 */
#include "imports.h"

namespace netbulk {

kernel::Import<SetNdisMCallBackRoutine> SetNdisMCallBack{kNvexportModule, "SetNdisMCallBack"};
kernel::Import<ResetNdisMCallBackRoutine> ResetNdisMCallBack{kNvexportModule, "ResetNdisMCallBack"};
kernel::Import<GetUsbFuncPtrRoutine> GetUsbFuncPtr{kNvexportModule, "GetUsbFuncPtr"};

}  // namespace netbulk
