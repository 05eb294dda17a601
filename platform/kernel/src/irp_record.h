// The I/O manager's own part of an IRP: who made it, what ends it, and for power IRPs which devices it
// reached and which of them started the next one.
#pragma once

#include <functional>

#include "kernel/io.h"

namespace kernel::detail {

enum class IrpOrigin : UCHAR {
  Driver,    // IoAllocateIrp: its owner stops completion and frees it
  Threaded,  // IoBuildDeviceIoControlRequest: status block, event, freed
  System,    // the kernel's own (Plug and Play, power): `finish` takes it over
};

using IrpFinish = void (*)(PIRP irp, PVOID context);

struct IrpRecord {
  IrpOrigin origin;
  IrpFinish finish;
  PVOID finishContext;
  static constexpr int kMaxPowerDevices = 8;
  PDEVICE_OBJECT powerTargets[kMaxPowerDevices];
  PDEVICE_OBJECT powerStarted[kMaxPowerDevices];
  UCHAR powerTargetCount;
  UCHAR powerStartedCount;
};

// An IRP for the kernel itself; `finish` runs (and must free it) when completion passes its last location.
PIRP AllocateSystemIrp(CHAR stackSize, IrpFinish finish, PVOID context);

// Sends a fresh IRP to the top of `device`'s stack and waits for it: `prepare` fills the first stack
// location. The IRP starts with STATUS_NOT_SUPPORTED, as Plug and Play and power IRPs do.
// STATUS_INSUFFICIENT_RESOURCES when no IRP could be made.
NTSTATUS SendAndWait(PDEVICE_OBJECT device, const std::function<void(PIO_STACK_LOCATION)>& prepare);

}  // namespace kernel::detail
