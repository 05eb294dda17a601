// One serial port for the audiometer's link: open and configure by name, synchronous byte reads
// and writes, close. Knows nothing of the device's protocol.
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

class Tserial {
 public:
  // Result codes of OpenPort: the last configuration call that failed decides (codes never combine).
  static constexpr std::int32_t kOpened = 0;
  static constexpr std::int32_t kMaskFailed = 1;
  static constexpr std::int32_t kTimeoutsFailed = 2;
  static constexpr std::int32_t kStateFailed = 4;
  static constexpr std::int32_t kOpenFailed = 8;
  static constexpr std::int32_t kNoName = 16;

  static constexpr std::size_t kMaxNameLength = 10;
  // Every read is bounded: a device that is absent or stops sending must not hold the program.
  // It may take a while to start its answer, then needs about a millisecond a byte at 9600 baud.
  static constexpr DWORD kReadTimeoutConstantMs = 3000;
  static constexpr DWORD kReadTimeoutPerByteMs = 5;

  Tserial();
  ~Tserial();
  Tserial(const Tserial&) = delete;
  Tserial& operator=(const Tserial&) = delete;

  // Closes an open port, then opens and configures `portName` (COM1 to COM8) at `baudRate` with
  // `parityCode` 0 none, 1 odd, 2 even (any other: none). 0, or one of the codes above with the port
  // closed again.
  std::int32_t OpenPort(const char* portName, std::int32_t baudRate, std::uint8_t parityCode);
  void ClosePort();

  void PutByte(std::uint8_t value);
  // One synchronous write of `count` bytes; false when no port is open or the write failed.
  bool PutBytes(const std::uint8_t* buffer, std::uint32_t count);
  // The byte read, or 0 when none arrived (use GetBytes to tell the two apart).
  std::uint8_t GetByte();
  // One synchronous read of up to `count` bytes; the number that arrived (0 when no port is open).
  std::uint32_t GetBytes(std::uint8_t* buffer, std::uint32_t count);

  const std::string& portName() const { return portName_; }
  std::int32_t baudRate() const { return baudRate_; }
  std::uint8_t parityCode() const { return parityCode_; }
  bool isOpen() const { return port_ != INVALID_HANDLE_VALUE; }

 private:
  std::string portName_;
  std::int32_t baudRate_ = 0;
  std::uint8_t parityCode_ = 0;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};
