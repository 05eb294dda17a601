// Plug and Play of a cable: start, stop, removal; every request goes on to the device below.
#include "cable_device.h"
#include "usb_queue.h"

namespace nvkusb {
namespace {

NTSTATUS SignalWhenBack(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down and waits until it is back with this driver.
NTSTATUS ForwardAndWait(CableExtension* cable, PIRP irp) {
  KEVENT back;
  KeInitializeEvent(&back, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalWhenBack, &back, TRUE, TRUE, TRUE);
  if (IoCallDriver(cable->LowerDeviceObject, irp) == STATUS_PENDING)
    KeWaitForSingleObject(&back, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(PDEVICE_OBJECT lower, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

NTSTATUS StartCable(PDEVICE_OBJECT device, PIRP irp) {
  CableExtension* cable = ExtensionOf(device);
  NTSTATUS status = ForwardAndWait(cable, irp);
  if (NT_SUCCESS(status)) status = StartDevice(device);
  if (NT_SUCCESS(status)) {
    cable->Registered = TRUE;
    RegisterCableWithMiniport(device);
  } else {
    cable->Registered = FALSE;
  }
  return CompleteRequest(irp, status);
}

void Unregister(PDEVICE_OBJECT device) {
  CableExtension* cable = ExtensionOf(device);
  if (!cable->Registered) return;
  UnregisterCable(device);
  cable->Registered = FALSE;  // a removal after a stop must not deregister the cable twice
}

void DetachAndDelete(PDEVICE_OBJECT device, PDEVICE_OBJECT lower) {
  CableExtension* cable = ExtensionOf(device);
  IoDetachDevice(lower);
  UNICODE_STRING link{static_cast<USHORT>(cable->SymbolicLinkLength * sizeof(WCHAR)),
                      static_cast<USHORT>(sizeof cable->SymbolicLinkName), cable->SymbolicLinkName};
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(device);
}

// The request goes down through the local copy of the lower device: the device is deleted, and its
// extension with it once nothing references it.
NTSTATUS RemoveCable(PDEVICE_OBJECT device, PIRP irp) {
  CableExtension* cable = ExtensionOf(device);
  PDEVICE_OBJECT lower = cable->LowerDeviceObject;
  MarkCableRemoved(device);  // a halting miniport cannot queue it again from here on
  StopDevice(cable);
  Unregister(device);
  IoReleaseRemoveLockAndWait(&cable->RemoveLock, irp);  // operations in flight end first
  const NTSTATUS status = PassDown(lower, irp);
  DetachAndDelete(device, lower);
  return status;
}

}  // namespace

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS UsbDispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  CableExtension* cable = ExtensionOf(device);
  NTSTATUS status = IoAcquireRemoveLock(&cable->RemoveLock, irp);
  if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
      status = StartCable(device, irp);
      break;
    case IRP_MN_STOP_DEVICE:
      DeconfigureDevice(cable);
      Unregister(device);
      status = PassDown(cable->LowerDeviceObject, irp);
      break;
    case IRP_MN_REMOVE_DEVICE:
      return RemoveCable(device, irp);
    default:
      status = PassDown(cable->LowerDeviceObject, irp);
      break;
  }
  IoReleaseRemoveLock(&cable->RemoveLock, irp);
  return status;
}

}  // namespace nvkusb
