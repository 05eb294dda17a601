// NVKUSB.SYS load and unload: the queue's side of them.
#include "imports.h"
#include "nvkusb/nvkusb.h"
#include "usb_queue.h"

namespace nvkusb {
namespace {

void NvkusbUnload(PDRIVER_OBJECT) {
  ResetUsbFuncPtr();
  LARGE_INTEGER oneSecond;
  oneSecond.QuadPart = -10'000'000;  // let a miniport that read the pointer just before finish its call
  KeDelayExecutionThread(KernelMode, FALSE, &oneSecond);
}

NTSTATUS NvkusbEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  InitializeUsbQueueMutex();
  UsbFuncPtr funcPtr{CleanUsbQueue};
  SetUsbFuncPtr(&funcPtr);
  driver->DriverUnload = NvkusbUnload;
  return STATUS_SUCCESS;
}

}  // namespace

kernel::DriverImage Image() {
  return {kNvkusbModule,
          NvkusbEntry,
          {kernel::Export("CleanUsbQueue", CleanUsbQueue)},
          {&SetUsbFuncPtr, &ResetUsbFuncPtr, &GetNdisMCallBack}};
}

}  // namespace nvkusb
