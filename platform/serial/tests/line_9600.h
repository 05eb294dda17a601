// The audiometer's line as a device-control block: 9600 baud, 8 data bits, no parity, 1 stop bit.
#pragma once

#include "serial/comm.h"

inline DCB Line9600N81() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  return dcb;
}
