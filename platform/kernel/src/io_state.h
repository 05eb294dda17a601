// A machine's I/O manager: its object namespace (devices and symbolic links), the devices made by
// IoCreateDevice until they are freed, and the open registry key handles.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "kernel/io.h"
#include "kernel/simulation.h"

namespace win32 {
class Machine;
}

namespace kernel::detail {

// DEVICE_OBJECT::DeviceObjectExtension of a device made by IoCreateDevice.
struct DeviceRecord {
  win32::Machine* machine;
  std::u16string name;              // as given; empty for an unnamed device
  PDEVICE_OBJECT attachedTo;        // the device below while stacked (it holds a reference on it)
  bool deleted;                     // IoDeleteDevice ran; freed at the last reference
  std::string devnode;              // a physical device's devnode instance id, else empty
  bool administratorsOnly = false;  // user mode opens it only as an administrator
};

inline DeviceRecord* RecordOf(PDEVICE_OBJECT device) {
  return device ? static_cast<DeviceRecord*>(device->DeviceObjectExtension) : nullptr;
}

class IoState {
 public:
  ~IoState();  // frees what is left (the teardown audit has reported it)

  // Lock order: this mutex is innermost; nothing is called out while it is held.
  std::mutex mutex;
  std::map<std::u16string, PDEVICE_OBJECT> devices;  // folded name -> device
  std::map<std::u16string, std::u16string> links;    // folded link name -> target name
  std::set<PDEVICE_OBJECT> live;                      // made and not yet freed
  std::map<HANDLE, std::string> keys;                 // open registry keys -> key path
  ULONG_PTR lastKeyHandle = 0x40000000;               // apart from thread handles
  kernel::RegistryCallHook registryHook;              // a test's, called with no lock held

  // Under the mutex: frees a deleted device that nothing references any more.
  void freeIfUnusedLocked(PDEVICE_OBJECT device);
};

// The names compare without regard to case; "\??\" is "\DosDevices\".
std::u16string FoldObjectName(std::u16string_view name);

IoState& ThisMachineIo();
// True while a device of `driver` is not yet freed (also a deleted one still referenced).
bool DriverHasDevices(PDRIVER_OBJECT driver);
// ZwClose of a registry key handle; false when the handle is not one.
bool CloseKeyHandle(HANDLE handle);

}  // namespace kernel::detail
