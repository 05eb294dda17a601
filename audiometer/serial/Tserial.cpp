/*
 * Opens, configures, uses and closes one serial port through Win32-style calls. OpenPort drops any
 * earlier port, records its arguments and builds the line settings and timeouts, then opens the
 * port and applies them; if a configuration step fails, the port is closed again.
 * INVALID_HANDLE_VALUE in port_ means closed, and reads and writes check for it first.
 */
#include "Tserial.h"

#include "serial/comm.h"
#include "serial/port_map.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace {

DCB LineSettings(std::int32_t baudRate, std::uint8_t parityCode) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = static_cast<DWORD>(baudRate);
  dcb.fBinary = 1;
  // Codes 1 and 2 equal ODDPARITY and EVENPARITY, so they go into Parity unchanged.
  const bool parity = parityCode == 1 || parityCode == 2;
  dcb.fParity = parity ? 1 : 0;
  dcb.Parity = parity ? parityCode : NOPARITY;
  dcb.ByteSize = 8;
  dcb.StopBits = ONESTOPBIT;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.XonLim = 2;
  dcb.XoffLim = 4;
  // Unusual values, but unused: XON/XOFF flow control is off.
  dcb.XonChar = 0x13;
  dcb.XoffChar = 0x19;
  return dcb;
}

COMMTIMEOUTS BoundedReads() {
  COMMTIMEOUTS timeouts{};
  // The allowance grows with the bytes asked for: a read of 256 bytes gets 3000 + 5 x 256 = 4280
  // ms.
  timeouts.ReadTotalTimeoutMultiplier = Tserial::kReadTimeoutPerByteMs;
  timeouts.ReadTotalTimeoutConstant = Tserial::kReadTimeoutConstantMs;
  return timeouts;
}

}  // namespace

Tserial::Tserial() = default;

Tserial::~Tserial() { ClosePort(); }

std::int32_t Tserial::OpenPort(const char* portName, std::int32_t baudRate, std::uint8_t parityCode) {
  // Comes before the null check, so a null name still closes the old port, while the recorded name
  // and settings stay as they were.
  ClosePort();
  if (!portName) return kNoName;

  portName_ = std::string(portName).substr(0, kMaxNameLength);
  baudRate_ = baudRate;
  parityCode_ = parityCode;

  DCB dcb = LineSettings(baudRate, parityCode);
  COMMTIMEOUTS timeouts = BoundedReads();
  // Only a mapped COM name reaches the open: typed text could otherwise name a FIFO or a disk.
  if (!serial::CheckPortName(portName_.c_str())) return kOpenFailed;
  port_ = CreateFileA(portName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port_ == INVALID_HANDLE_VALUE) return kOpenFailed;

  std::int32_t result = kOpened;
  // No early return: all three calls are made, and a later failure overwrites an earlier code, so
  // mask and timeouts failing together give 2.
  if (!SetCommMask(port_, 0)) result = kMaskFailed;
  if (!SetCommTimeouts(port_, &timeouts)) result = kTimeoutsFailed;
  if (!SetCommState(port_, &dcb)) result = kStateFailed;
  if (result != kOpened) {
    // Keep the reason of the failure for the caller across the close.
    const DWORD error = GetLastError();
    ClosePort();
    SetLastError(error);
  }
  return result;
}

void Tserial::ClosePort() {
  if (port_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(port_);
  // Makes a second close, such as the destructor's, return at once instead of closing the handle
  // twice.
  port_ = INVALID_HANDLE_VALUE;
}

void Tserial::PutByte(std::uint8_t value) { PutBytes(&value, 1); }

bool Tserial::PutBytes(const std::uint8_t* buffer, std::uint32_t count) {
  if (port_ == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return WriteFile(port_, buffer, count, &written, nullptr) != FALSE;
}

std::uint8_t Tserial::GetByte() {
  std::uint8_t value = 0;
  return GetBytes(&value, 1) == 1 ? value : 0;
}

std::uint32_t Tserial::GetBytes(std::uint8_t* buffer, std::uint32_t count) {
  if (port_ == INVALID_HANDLE_VALUE) return 0;
  DWORD read = 0;
  ReadFile(port_, buffer, count, &read, nullptr);
  return read;
}
