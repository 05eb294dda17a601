// The fixed names the device and INF exports share.
#pragma once

#include <string>
#include <string_view>

namespace nicsetup {

inline constexpr const char* kCableHardwareId = "USB\\VID_3D91&PID_0C47";
inline constexpr const char* kCableVendor = "vid_3d91";
inline constexpr const char* kCableProduct = "pid_0c47";
inline constexpr const char* kUsbClass = "usb";
inline constexpr const char* kNetClass = "Net";

// True when the text, lower-cased, names the cable (both its vendor and its product).
bool NamesCable(std::string_view text);
std::string Lower(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// The Windows folder followed by `tail` ("\inf\bridge.inf").
std::string UnderWindows(std::string_view tail);

}  // namespace nicsetup
