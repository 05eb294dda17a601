// Cables for tests: a device object with the USB driver's extension, in a power state of choice.
#pragma once

#include <vector>

#include "cable_extension.h"
#include "usb_queue.h"

namespace nvkusb::testing {

struct TestCable {
  explicit TestCable(DEVICE_POWER_STATE state = PowerDeviceD0) {
    device.DeviceExtension = &extension;
    InitializeCableExtension(&extension);
    extension.DevicePowerState = state;
  }
  TestCable(const TestCable&) = delete;
  TestCable& operator=(const TestCable&) = delete;

  CableDevice get() { return &device; }

  DEVICE_OBJECT device{};
  CableExtension extension{};
};

// The queue, head first, read under its mutex.
inline std::vector<CableDevice> QueuedCables() {
  std::vector<CableDevice> cables;
  KeWaitForSingleObject(&UsbQueue->Mutex, Executive, KernelMode, FALSE, nullptr);
  for (UsbQueueEntry* entry = UsbQueue->Head; entry; entry = entry->Next) cables.push_back(entry->Cable);
  KeReleaseMutex(&UsbQueue->Mutex, FALSE);
  return cables;
}

}  // namespace nvkusb::testing
