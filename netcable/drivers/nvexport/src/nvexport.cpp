// NVEXPORT.SYS: two records and nothing else. Each record is copied whole under a spin lock, so a
// reader never sees half of a pair that is being published or withdrawn.
#include "nvexport/nvexport.h"

#include <type_traits>

namespace {

struct NvexportRecords {
  KSPIN_LOCK RecordLock;
  NdisMCallBack NdisExport;  // null pair while no miniport adapter is initialised
  UsbFuncPtr UsbExport;      // null while the USB driver is not loaded
};

kernel::DriverGlobal<NvexportRecords> Records{kNvexportModule};

template <class Record>
void CopyRecord(Record& to, const Record& from) {
  NvexportRecords& records = *Records;
  KIRQL oldIrql;
  KeAcquireSpinLock(&records.RecordLock, &oldIrql);
  to = from;
  KeReleaseSpinLock(&records.RecordLock, oldIrql);
}

NTSTATUS NvexportEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
  KeInitializeSpinLock(&Records->RecordLock);
  return STATUS_SUCCESS;  // no dispatch routines and no unload: the registry stays while the system runs
}

}  // namespace

extern "C" {

void NTAPI SetNdisMCallBack(NdisMCallBack* callBack) { CopyRecord(Records->NdisExport, *callBack); }

NdisMCallBack* NTAPI GetNdisMCallBack(NdisMCallBack* callBack) {
  CopyRecord(*callBack, Records->NdisExport);
  return callBack;
}

void NTAPI ResetNdisMCallBack() { CopyRecord(Records->NdisExport, NdisMCallBack{}); }

void NTAPI SetUsbFuncPtr(UsbFuncPtr* funcPtr) { CopyRecord(Records->UsbExport, *funcPtr); }

UsbFuncPtr* NTAPI GetUsbFuncPtr(UsbFuncPtr* funcPtr) {
  CopyRecord(*funcPtr, Records->UsbExport);
  return funcPtr;
}

void NTAPI ResetUsbFuncPtr() { CopyRecord(Records->UsbExport, UsbFuncPtr{}); }

}  // extern "C"

static_assert(std::is_same_v<decltype(SetNdisMCallBack), SetNdisMCallBackRoutine>);
static_assert(std::is_same_v<decltype(GetNdisMCallBack), GetNdisMCallBackRoutine>);
static_assert(std::is_same_v<decltype(ResetNdisMCallBack), ResetNdisMCallBackRoutine>);
static_assert(std::is_same_v<decltype(SetUsbFuncPtr), SetUsbFuncPtrRoutine>);
static_assert(std::is_same_v<decltype(GetUsbFuncPtr), GetUsbFuncPtrRoutine>);
static_assert(std::is_same_v<decltype(ResetUsbFuncPtr), ResetUsbFuncPtrRoutine>);

namespace nvexport {

kernel::DriverImage Image() {
  return {kNvexportModule,
          NvexportEntry,
          {kernel::Export("SetNdisMCallBack", SetNdisMCallBack), kernel::Export("GetNdisMCallBack", GetNdisMCallBack),
           kernel::Export("ResetNdisMCallBack", ResetNdisMCallBack), kernel::Export("SetUsbFuncPtr", SetUsbFuncPtr),
           kernel::Export("GetUsbFuncPtr", GetUsbFuncPtr), kernel::Export("ResetUsbFuncPtr", ResetUsbFuncPtr)},
          {}};
}

}  // namespace nvexport
