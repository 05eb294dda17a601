// The device extension of a cable's device object (the CableDevice both drivers pass around).
//
// Lock order: the remove lock is acquired before anything else; the queue mutex (usb_queue.h) before
// the miniport's locks; SlotLock is a spin lock and innermost.
#pragma once

#include <atomic>
#include <type_traits>

#include "kernel/kernel.h"
#include "kernel/usb.h"
#include "nvexport/records.h"

namespace nvkusb {

constexpr ULONG kMaxEndpoints = 4;  // endpoints of the interface beyond these are ignored

// How SubmitUrb tracks a URB: kinds 1 to 4 sit in their slot while outstanding.
enum UrbKind : ULONG {
  kControlUrb = 1,
  kInterruptUrb = 2,
  kBulkOutUrb = 3,
  kBulkInUrb = 4,
  kUntrackedUrb = 5,
};
constexpr ULONG kTrackedKinds = 4;

struct UrbRequest;

struct CableExtension {
  PDEVICE_OBJECT PhysicalDeviceObject;  // given to AddDevice: URBs go to it
  WCHAR SymbolicLinkName[32];           // "\DosDevices\nvkusbN"
  USHORT SymbolicLinkLength;            // characters
  ULONG NumberOfEndpoints;              // in the pipe table
  USBD_PIPE_INFORMATION PipeTable[kMaxEndpoints];
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  USB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
  USB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
  USB_ENDPOINT_DESCRIPTOR EndpointDescriptors[kMaxEndpoints];
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  PDEVICE_OBJECT LowerDeviceObject;  // the device below in the stack: every Plug and Play, power and
                                     // system-control request goes to it
  BOOLEAN Deconfigured;
  BOOLEAN Stopping;
  BOOLEAN Registered;
  DEVICE_POWER_STATE DevicePowerState;  // D0 = working
  SYSTEM_POWER_STATE SystemPowerState;  // the last system power state
  PIRP PendingSystemPowerIrp;           // waits for its device power request
  BOOLEAN WritesOk;                     // the last bulk write did not time out (send thread -> LED requests)
  KSPIN_LOCK SlotLock;                  // guards Slots and every tracked request's References
  UrbRequest* Slots[kTrackedKinds];     // the outstanding requests of each kind (kind - 1), listed
  BOOLEAN Removed;                      // set under the queue mutex when removal begins: never queued again
  IO_REMOVE_LOCK RemoveLock;            // operations in flight; removal waits for them
};

inline CableExtension* ExtensionOf(CableDevice cable) { return static_cast<CableExtension*>(cable->DeviceExtension); }

// The power states and WritesOk are read by the miniport's threads while power requests or another
// operation change them: those accesses go through these.
template <class T>
T LoadShared(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <class T>
void StoreShared(T& field, std::type_identity_t<T> value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// What a fresh extension holds besides zeros.
inline void InitializeCableExtension(CableExtension* cable) {
  cable->DevicePowerState = PowerDeviceD0;
  cable->SystemPowerState = PowerSystemWorking;
  cable->WritesOk = TRUE;
  KeInitializeSpinLock(&cable->SlotLock);
  IoInitializeRemoveLock(&cable->RemoveLock, 0, 0, 0);
}

}  // namespace nvkusb
