// NVEXPORT.SYS: the callback registry. Drivers reach these exports through imports bound by the
// loader (kernel::Import); the declarations here are for the image and for tests.
#pragma once

#include "nvexport/records.h"

extern "C" {
void NTAPI SetNdisMCallBack(NdisMCallBack* callBack);
NdisMCallBack* NTAPI GetNdisMCallBack(NdisMCallBack* callBack);
void NTAPI ResetNdisMCallBack();
void NTAPI SetUsbFuncPtr(UsbFuncPtr* funcPtr);
UsbFuncPtr* NTAPI GetUsbFuncPtr(UsbFuncPtr* funcPtr);
void NTAPI ResetUsbFuncPtr();
}

namespace nvexport {

kernel::DriverImage Image();

}  // namespace nvexport
