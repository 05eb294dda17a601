// What the hub's parts share: the physical device's extension and the URB dispatch routine.
#pragma once

#include "pnp_state.h"
#include "usb_hub_state.h"

namespace kernel::detail {

struct PdoExtension {
  UsbHubState* hub;
  UsbPort* port;
};

inline PdoExtension& PdoOf(PDEVICE_OBJECT pdo) { return *static_cast<PdoExtension*>(pdo->DeviceExtension); }

// IRP_MJ_INTERNAL_DEVICE_CONTROL of a physical device: IOCTL_INTERNAL_USB_SUBMIT_URB.
NTSTATUS HubSubmitUrb(PDEVICE_OBJECT pdo, PIRP irp);

}  // namespace kernel::detail
