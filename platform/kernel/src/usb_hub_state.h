// A machine's root hub: its ports, the physical devices it made for them and their configurations.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/usb_function.h"

namespace kernel::detail {

// A pipe of the port's current configuration; its handle is a token, never dereferenced, so a stale
// handle is simply not found.
struct UsbPipe {
  ULONG_PTR handle;
  UCHAR endpoint;
  USBD_PIPE_TYPE type;
  ULONG maximumTransferSize;
};

struct UsbPort {
  int number;
  std::shared_ptr<usb::Function> device;  // null once unplugged
  PDEVICE_OBJECT pdo = nullptr;           // until its REMOVE after the device left
  std::vector<UsbPipe> pipes;             // empty while not configured
};

struct UsbHubState {
  UsbHubState();
  ~UsbHubState();  // devices still plugged are told their host is gone

  std::mutex mutex;  // the ports' fields; nothing is called out while it is held
  std::map<int, std::unique_ptr<UsbPort>> ports;  // a port, once used, stays
  DRIVER_OBJECT driver{};                         // "\Driver\usbhub", owner of the physical devices
  DRIVER_EXTENSION driverExtension{};
  std::u16string driverName = u"\\Driver\\usbhub";
  ULONG_PTR nextToken = 0x1000;
  int nextPdoNumber = 0;
  bool asleep = false;
};

// The machine's hub falls asleep or wakes: its devices are told.
void SetHubAsleep(bool asleep);

}  // namespace kernel::detail
