// One open COM port: a host terminal device held exclusively, with the Win32 time-out and
// device-control semantics on top.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "serial/comm.h"
#include "win32/devices.h"

namespace serial::detail {

class SerialPort : public win32::DeviceFile {
 public:
  // Opens `device` for the port `portName`: non-blocking first, so a device that is not a terminal
  // never hangs the open, then blocking. Exclusive through TIOCEXCL and flock (TIOCEXCL alone does
  // not stop root). nullptr with the last error and the reason set when it cannot.
  static std::shared_ptr<SerialPort> Open(const std::string& portName, const std::filesystem::path& device);
  ~SerialPort() override;

  BOOL Read(void* buffer, DWORD count, DWORD* done) override;
  BOOL Write(const void* buffer, DWORD count, DWORD* done) override;

  BOOL SetMask(DWORD eventMask);
  BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);
  COMMTIMEOUTS Timeouts() const;
  BOOL SetState(const DCB& dcb);
  BOOL GetState(DCB& dcb) const;

 private:
  SerialPort(int fd, std::string portName, std::filesystem::path device);
  std::string describe() const;  // "COM1 (/dev/pts/4)"

  const int fd_;
  const bool terminal_;
  const std::string portName_;
  const std::filesystem::path device_;
  mutable std::mutex mutex_;
  COMMTIMEOUTS timeouts_{};
  std::optional<DCB> lastState_;
};

}  // namespace serial::detail
