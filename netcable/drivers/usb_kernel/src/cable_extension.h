// The device extension of a cable's device object: what the queue routines need of it. The device's
// own records (pipes, descriptors, in-flight requests) join it with the device and power handling.
#pragma once

#include "kernel/kernel.h"
#include "nvexport/records.h"

namespace nvkusb {

struct CableExtension {
  DEVICE_POWER_STATE DevicePowerState;  // D0 = working
  SYSTEM_POWER_STATE SystemPowerState;  // the last system power state
  BOOLEAN Removed;                      // set under the queue mutex when removal begins: never queued again
};

inline CableExtension* ExtensionOf(CableDevice cable) { return static_cast<CableExtension*>(cable->DeviceExtension); }

}  // namespace nvkusb
