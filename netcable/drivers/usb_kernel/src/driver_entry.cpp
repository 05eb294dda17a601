// NVKUSB.SYS load and unload.
#include "cable_device.h"
#include "imports.h"
#include "nvkusb/nvkusb.h"
#include "usb_queue.h"

namespace nvkusb {
namespace {

// The pointer is withdrawn before the wait, so no new caller can pick it up while earlier ones
// finish.
void UsbUnload(PDRIVER_OBJECT) {
  ResetUsbFuncPtr();
  LARGE_INTEGER oneSecond;
  // Negative means relative time in 100 ns units: 10,000,000 of them make one second.
  oneSecond.QuadPart = -10'000'000;  // let a miniport that read the pointer just before finish its call
  KeDelayExecutionThread(KernelMode, FALSE, &oneSecond);
}

NTSTATUS NvkusbEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = UsbDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = UsbDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_READ] = UsbDispatchReadWrite;
  driver->MajorFunction[IRP_MJ_WRITE] = UsbDispatchReadWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = UsbDispatchIoctl;
  driver->MajorFunction[IRP_MJ_POWER] = UsbDispatchPower;
  driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = UsbDispatchSystemControl;
  driver->MajorFunction[IRP_MJ_PNP] = UsbDispatchPnp;
  driver->DriverUnload = UsbUnload;
  driver->DriverExtension->AddDevice = UsbAddDevice;
  // The mutex must exist before the pointer is published, because a miniport may call
  // CleanUsbQueue from that moment on.
  InitializeUsbQueueMutex();
  UsbFuncPtr funcPtr{CleanUsbQueue};
  SetUsbFuncPtr(&funcPtr);
  return STATUS_SUCCESS;
}

}  // namespace

// The loader has to bind the listed imports before NvkusbEntry runs, as the entry already calls
// SetUsbFuncPtr.
kernel::DriverImage Image() {
  return {kNvkusbModule,
          NvkusbEntry,
          {kernel::Export("CleanUsbQueue", CleanUsbQueue)},
          {&SetUsbFuncPtr, &ResetUsbFuncPtr, &GetNdisMCallBack}};
}

}  // namespace nvkusb
