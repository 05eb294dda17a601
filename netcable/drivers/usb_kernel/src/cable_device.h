// The cable's device: creation, Plug and Play, configuration and power, and the dispatch routines.
#pragma once

#include "cable_extension.h"

namespace nvkusb {

constexpr UCHAR kNoPipe = 255;

// ---- dispatch (dispatch.cpp, pnp.cpp, power.cpp) ----
NTSTATUS UsbDispatchCreateClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbDispatchReadWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbDispatchIoctl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbDispatchSystemControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbDispatchPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbDispatchPower(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
// Completes the IRP here with `status` and no data.
NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status);

// ---- configuration (configuration.cpp) ----
// Reads the device and configuration descriptors, selects the configuration and fills the pipe table.
NTSTATUS StartDevice(PDEVICE_OBJECT device);
// Once: sends the empty configuration unless the device is stopping.
void DeconfigureDevice(CableExtension* cable);
void StopDevice(CableExtension* cable);
// The pipe table index of the first pipe of `type` (for bulk, of that direction), else kNoPipe.
UCHAR FindPipe(CableExtension* cable, USBD_PIPE_TYPE type, bool in);

// ---- the driver key (create_file_name.cpp) ----
// "CreateFileName" in the driver key: "\\.\nvkusbN" while present, else empty. Nothing without a key.
void SetCreateFileName(CableExtension* cable, bool present);

}  // namespace nvkusb
