// Walks over device lists and reads device properties for the device exports.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "winsys/setupapi.h"

namespace nicsetup {

// Calls `visit` for every device of the list (the class, or all classes when null). False, with the
// last error kept, when the list cannot be had.
bool ForEachDevice(const GUID* classGuid, DWORD flags, const std::function<void(HDEVINFO, SP_DEVINFO_DATA&)>& visit);
// The first string of a string or multi-string property; nothing when it cannot be read.
std::optional<std::string> FirstPropertyString(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property);
// The first GUID of a setup class name.
std::optional<GUID> ClassGuid(const char* className);
// Removes the device from the system; failures are passed over.
void RemoveDevice(HDEVINFO set, SP_DEVINFO_DATA& device);
// Every USB-class device (present or not) whose first hardware id names the cable is removed. False
// when the device list cannot be had.
bool RemoveCableUsbDevices();

}  // namespace nicsetup
