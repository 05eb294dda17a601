// The device-control block as host terminal settings.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "serial/comm.h"

namespace serial::detail {

// `line` changed as `dcb` asks: raw, CLOCAL|CREAD, size, parity (INPCK when checked), stop bits,
// speed, hardware and XON/XOFF flow control. Nothing, with `refusal` saying why, for a speed, size,
// parity or stop-bit value the host line cannot take.
std::optional<termios> LineFromDcb(const DCB& dcb, termios line, std::string& refusal);

}  // namespace serial::detail
