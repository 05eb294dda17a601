// The program's end of the line, for the simulator's tests: opens a COM port through the port
// layer, sends one request and collects what comes back until the line stays quiet.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/comm.h"
#include "win32/files.h"
#include "win32/sync.h"

inline std::vector<std::uint8_t> Request(const char* port, std::uint8_t request = 0x53) {
  HANDLE line = CreateFileA(port, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (line == INVALID_HANDLE_VALUE) return {};
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.ByteSize = 8;
  COMMTIMEOUTS quietEnds{0, 0, 20000, 0, 0};  // program time: 200 ms on the tests' clock, room for a loaded machine
  SetCommState(line, &dcb);
  SetCommTimeouts(line, &quietEnds);
  DWORD count = 0;
  WriteFile(line, &request, 1, &count, nullptr);
  std::vector<std::uint8_t> received;
  std::uint8_t buffer[4096];
  while (ReadFile(line, buffer, sizeof buffer, &count, nullptr) && count > 0) received.insert(received.end(), buffer, buffer + count);
  CloseHandle(line);
  return received;
}
