// Which COM port names open, and the host device behind each.
//
// "COM1" to "COM8" (any case, "\\.\COM1" too) map to /dev/ttyS0 to /dev/ttyS7 unless a mapping says
// otherwise. For COMn the first of these that names it wins:
//   1. MapPort on the calling thread's machine (tests, an in-process simulator);
//   2. the environment variable SUITE_COMn, for one run (SUITE_COM1=/dev/pts/4);
//   3. the machine settings file, section [serial], key COMn;
//   4. the default /dev/ttyS<n-1>.
// An empty path at any of these levels leaves the port unmapped. Every other name fails like a
// missing port and never reaches the host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 8;

// "COM3", "com3", "\\.\COM3" -> 3 (any number of digits, no sign); nothing for any other text.
std::optional<int> ComPortNumber(std::string_view name);

// The host device behind COMn on the calling thread's machine, or nothing when it is not mapped.
std::optional<std::filesystem::path> DevicePathOf(int portNumber);

// Maps COMn (1 to 8) on the calling thread's machine, above the environment and the settings; an
// empty path unmaps it.
void MapPort(int portNumber, std::filesystem::path device);
// Forgets what MapPort said for COMn, so the environment, the settings or the default apply again.
void ForgetPortMapping(int portNumber);

// Checks a port name before it is handed to CreateFileA: true for a mapped COM1 to COM8; otherwise
// false, with ERROR_FILE_NOT_FOUND as the last error and LastFailureReason() saying why.
bool CheckPortName(const char* name);

// Why the calling thread's last COM port call failed, in words for the user, naming the port or
// the device and, where the host gave one, the host's reason; empty when that call succeeded (a
// read that ran out of time succeeded, with fewer bytes).
std::string LastFailureReason();

}  // namespace serial
