// Power of a cable: the device follows the system (D0 while working, D3 otherwise), and its return to
// D0 registers a queued cable again. Power requests run at PASSIVE_LEVEL (the device is power-pageable).
#include "cable_device.h"
#include "usb_queue.h"

namespace nvkusb {
namespace {

NTSTATUS PassPowerDown(CableExtension* cable, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(cable->LowerDeviceObject, irp);
}

// The device request made for a system request has completed: the system request goes on.
void PowerIrpRequested(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK) {
  CableExtension* cable = ExtensionOf(static_cast<PDEVICE_OBJECT>(context));
  PIRP system = cable->PendingSystemPowerIrp;
  cable->PendingSystemPowerIrp = nullptr;
  PassPowerDown(cable, system);
}

NTSTATUS PowerUpCompleteRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  PoStartNextPowerIrp(irp);
  PowerUpComplete(device);  // registers the cable if it waits in the queue, then records D0
  return STATUS_CONTINUE_COMPLETION;
}

NTSTATUS SetSystemPower(PDEVICE_OBJECT device, PIRP irp, SYSTEM_POWER_STATE state) {
  CableExtension* cable = ExtensionOf(device);
  StoreShared(cable->SystemPowerState, state);
  const DEVICE_POWER_STATE wanted = state == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
  if (wanted == LoadShared(cable->DevicePowerState)) return PassPowerDown(cable, irp);
  cable->PendingSystemPowerIrp = irp;
  IoMarkIrpPending(irp);
  POWER_STATE power;
  power.DeviceState = wanted;
  if (!NT_SUCCESS(PoRequestPowerIrp(cable->PhysicalDeviceObject, IRP_MN_SET_POWER, power, PowerIrpRequested, device,
                                    nullptr))) {
    // No device request could be made: the system request must still go on.
    cable->PendingSystemPowerIrp = nullptr;
    PassPowerDown(cable, irp);
  }
  return STATUS_PENDING;
}

NTSTATUS SetDevicePower(PDEVICE_OBJECT device, PIRP irp, DEVICE_POWER_STATE state) {
  CableExtension* cable = ExtensionOf(device);
  if (state != PowerDeviceD0) {
    StoreShared(cable->DevicePowerState, state);
    return PassPowerDown(cable, irp);
  }
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, PowerUpCompleteRoutine, nullptr, TRUE, TRUE, TRUE);
  return PoCallDriver(cable->LowerDeviceObject, irp);
}

}  // namespace

NTSTATUS UsbDispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER) {
    if (stack->Parameters.Power.Type == SystemPowerState)
      return SetSystemPower(device, irp, stack->Parameters.Power.State.SystemState);
    return SetDevicePower(device, irp, stack->Parameters.Power.State.DeviceState);
  }
  // Query, power sequence, wait-wake (never asked for here) and the rest go on to the device below.
  return PassPowerDown(ExtensionOf(device), irp);
}

}  // namespace nvkusb
