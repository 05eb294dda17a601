// Power requests drivers make and pass on. The machine's own transitions (suspend, resume, shutdown)
// are in kernel/pnp.h.
//
// Every driver that receives a power IRP calls PoStartNextPowerIrp for it before passing it on or
// completing it: a power IRP that ends without that call from each device it reached is a violation,
// since the device would never be sent another one.
#pragma once

#include "kernel/io.h"

using PREQUEST_POWER_COMPLETE = void (*)(PDEVICE_OBJECT deviceObject, UCHAR minorFunction, POWER_STATE powerState,
                                         PVOID context, PIO_STATUS_BLOCK ioStatus);

// Sends a power IRP with `minorFunction` and `powerState` (a device state) to the top of the stack of
// the physical device `deviceObject`; `completionFunction` runs when it has completed. STATUS_PENDING
// when sent; STATUS_INVALID_PARAMETER for a device that is not a physical device or a minor function
// other than set, query or wait-wake; STATUS_INSUFFICIENT_RESOURCES when no IRP could be made.
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT deviceObject, UCHAR minorFunction, POWER_STATE powerState,
                           PREQUEST_POWER_COMPLETE completionFunction, PVOID context, PIRP* irp);
void PoStartNextPowerIrp(PIRP irp);
NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
