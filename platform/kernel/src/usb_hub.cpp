// The root hub: ports, the physical devices it makes for plugged devices, and their Plug and Play,
// power and system-control requests. URBs are usb_urbs.cpp.
#include <cstdio>

#include "current_thread.h"
#include "kernel/power.h"
#include "machine_kernel.h"
#include "usb_hub_internal.h"
#include "win32/machine.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

// The status comes in by value and is returned from the parameter, because the IRP may be freed
// once IoCompleteRequest has run.
NTSTATUS CompleteHere(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS HubPnp(PDEVICE_OBJECT pdo, PIRP irp) {
  PdoExtension& extension = PdoOf(pdo);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_REMOVE_DEVICE: {
      bool gone;
      {
        std::lock_guard lock(extension.hub->mutex);
        // A REMOVE can also come while the device is still plugged. The port then keeps its
        // physical device object and loses just its pipes. Once the device has left, clearing
        // `pdo` frees the port number for Plug, which wants both fields null.
        gone = !extension.port->device;
        extension.port->pipes.clear();
        if (gone) extension.port->pdo = nullptr;
      }
      CompleteHere(irp, STATUS_SUCCESS);
      if (gone) IoDeleteDevice(pdo);  // Plug and Play still references it until it is done with it
      return STATUS_SUCCESS;
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
      return CompleteHere(irp, STATUS_SUCCESS);
    default:
      // A minor function the hub does not handle is completed with the status it came with, so an
      // answer set higher in the stack survives.
      return CompleteHere(irp, irp->IoStatus.Status);
  }
}

NTSTATUS HubPower(PDEVICE_OBJECT, PIRP irp) {
  PoStartNextPowerIrp(irp);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_SET_POWER:
    case IRP_MN_QUERY_POWER:
      return CompleteHere(irp, STATUS_SUCCESS);
    case IRP_MN_WAIT_WAKE:
      return CompleteHere(irp, STATUS_NOT_SUPPORTED);  // the hub cannot wake the machine
    default:
      return CompleteHere(irp, irp->IoStatus.Status);
  }
}

NTSTATUS HubSystemControl(PDEVICE_OBJECT, PIRP irp) { return CompleteHere(irp, irp->IoStatus.Status); }

// The mask keeps the text to four digits and its terminator, which fit the buffer: 0x12 gives
// "0012".
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

}  // namespace

UsbHubState::UsbHubState() {
  driverExtension.DriverObject = &driver;
  driver.DriverExtension = &driverExtension;
  // The lengths are in bytes, 28 for these 14 characters. The buffer belongs to `driverName`, so
  // that string must stay unchanged while the driver object is in use.
  driver.DriverName = {static_cast<USHORT>(driverName.size() * 2), static_cast<USHORT>(driverName.size() * 2),
                       driverName.data()};
  driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = HubSubmitUrb;
  driver.MajorFunction[IRP_MJ_PNP] = HubPnp;
  driver.MajorFunction[IRP_MJ_POWER] = HubPower;
  driver.MajorFunction[IRP_MJ_SYSTEM_CONTROL] = HubSystemControl;
}

UsbHubState::~UsbHubState() {
  for (auto& [number, port] : ports)
    if (port->device) port->device->hostGone();
}

void SetHubAsleep(bool asleep) {
  auto& hub = ThisMachineKernel().usb;
  // The shared pointers are copied so that the devices can be called without the lock and live
  // through the call even if they are unplugged meanwhile. Plug stores its device and reads
  // `asleep` in one locked step, so a device plugged around this moment is either in this list or
  // learns the state from Plug.
  std::vector<std::shared_ptr<usb::Function>> devices;
  {
    std::lock_guard lock(hub.mutex);
    hub.asleep = asleep;
    for (auto& [number, port] : hub.ports)
      if (port->device) devices.push_back(port->device);
  }
  for (auto& device : devices) device->hostAsleep(asleep);
}

}  // namespace kernel::detail

namespace kernel::usb {

using namespace kernel::detail;

// Returns the port number, counted from 1, or 0 when the IRQL is too high, the device descriptor
// is malformed or the device object cannot be created.
int Plug(win32::Machine& machine, std::shared_ptr<Function> device) {
  win32::MachineScope scope(machine);
  if (!IrqlAtMost(PASSIVE_LEVEL, "usb::Plug")) return 0;
  const auto bytes = device->descriptor(USB_DEVICE_DESCRIPTOR_TYPE);
  if (bytes.size() < sizeof(USB_DEVICE_DESCRIPTOR) || bytes[0] < sizeof(USB_DEVICE_DESCRIPTOR) ||
      bytes[1] != USB_DEVICE_DESCRIPTOR_TYPE)
    return 0;
  // Descriptor words are little-endian: bytes 0x34, 0x12 give 0x1234.
  const unsigned vendor = bytes[8] | bytes[9] << 8;
  const unsigned product = bytes[10] | bytes[11] << 8;
  const unsigned revision = bytes[12] | bytes[13] << 8;

  auto& hub = ThisMachineKernel().usb;
  UsbPort* port = nullptr;
  int pdoNumber;
  bool asleep;
  {
    std::lock_guard lock(hub.mutex);
    // Takes the lowest free port, adding one if none is free. A port whose device left but whose
    // physical device awaits its REMOVE is passed over: with port 1 in use and port 2 in that
    // state, the new device gets port 3.
    for (int number = 1; !port; ++number) {
      auto& slot = hub.ports[number];
      if (!slot) slot = std::make_unique<UsbPort>(UsbPort{number, nullptr, nullptr, {}});
      if (!slot->device && !slot->pdo) port = slot.get();
    }
    // Storing the device claims the port before the lock is dropped, so a second Plug cannot
    // choose it while the device object is being created.
    port->device = device;
    port->pipes.clear();
    pdoNumber = hub.nextPdoNumber++;
    asleep = hub.asleep;
  }
  if (asleep) device->hostAsleep(true);

  std::u16string name = winsys::Utf8ToUtf16("\\Device\\USBPDO-" + std::to_string(pdoNumber));
  UNICODE_STRING counted{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
  PDEVICE_OBJECT pdo = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(&hub.driver, sizeof(PdoExtension), &counted, FILE_DEVICE_BUS_EXTENDER, 0, FALSE,
                                 &pdo))) {
    std::lock_guard lock(hub.mutex);
    // `pdo` was never set, so dropping the device makes the port free again.
    port->device.reset();
    return 0;
  }
  *static_cast<PdoExtension*>(pdo->DeviceExtension) = PdoExtension{&hub, port};
  pdo->Flags = (pdo->Flags | DO_POWER_PAGABLE) & ~DO_DEVICE_INITIALIZING;
  {
    // The port must know its device object before Plug and Play hears of it, since Unplug finds
    // the object to report through this field.
    std::lock_guard lock(hub.mutex);
    port->pdo = pdo;
  }
  // For vendor 0x1234, product 1 and port 2 the instance is USB\VID_1234&PID_0001\5&0&0&2. The
  // port number tells apart two equal devices, and the hardware IDs run from the most specific,
  // with the revision, to the general one.
  const std::string deviceId = "USB\\VID_" + Hex4(vendor) + "&PID_" + Hex4(product);
  const std::string instanceId = deviceId + "\\5&0&0&" + std::to_string(port->number);
  DeviceArrived(pdo, instanceId, {deviceId + "&REV_" + Hex4(revision), deviceId});
  return port->number;
}

void Unplug(win32::Machine& machine, int portNumber) {
  win32::MachineScope scope(machine);
  if (!IrqlAtMost(PASSIVE_LEVEL, "usb::Unplug")) return;
  auto& hub = ThisMachineKernel().usb;
  PDEVICE_OBJECT pdo = nullptr;
  {
    std::lock_guard lock(hub.mutex);
    auto found = hub.ports.find(portNumber);
    if (found == hub.ports.end()) return;
    // Clearing the device first makes new URBs fail as not connected and lets the later REMOVE see
    // that it is gone. The port keeps `pdo` until then. An unknown port number is ignored.
    found->second->device.reset();
    pdo = found->second->pdo;
  }
  if (pdo) DeviceLeft(pdo);
}

}  // namespace kernel::usb
