// The device-control block on a host terminal: raw bytes, framing, speed, flow control, DTR/RTS.
#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "failure_reason.h"
#include "line_settings.h"
#include "serial_port.h"

namespace serial::detail {
namespace {

// Pairs each Win32 rate with the host's constant for it. Both directions search this table, so a
// rate added here becomes settable and readable at once. A rate that is absent, such as 14400, is
// refused by LineFromDcb.
constexpr std::array<std::pair<DWORD, speed_t>, 14> kSpeeds{{
    {110, B110}, {300, B300}, {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
}};

std::optional<speed_t> HostSpeed(DWORD baud) {
  for (const auto& [rate, speed] : kSpeeds)
    if (rate == baud) return speed;
  return std::nullopt;
}

DWORD BaudOf(speed_t speed) {
  for (const auto& [rate, host] : kSpeeds)
    if (host == speed) return rate;
  // A host speed outside the table reads back as 0, a value that HostSpeed would refuse if the
  // block were set again.
  return 0;
}

std::optional<tcflag_t> CharacterSize(BYTE bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
  }
}

// Control-flag bits of a parity scheme (mark and space through CMSPAR).
std::optional<tcflag_t> ParityFlags(BYTE parity) {
  // PARENB turns parity on and PARODD chooses odd over even. With CMSPAR the parity bit is
  // constant instead, and PARODD then chooses mark over space. GetState decodes the same
  // combinations.
  switch (parity) {
    case NOPARITY: return tcflag_t{0};
    case ODDPARITY: return tcflag_t{PARENB | PARODD};
    case EVENPARITY: return tcflag_t{PARENB};
    case MARKPARITY: return tcflag_t{PARENB | PARODD | CMSPAR};
    case SPACEPARITY: return tcflag_t{PARENB | CMSPAR};
    default: return std::nullopt;
  }
}

// Raises or lowers one modem line. A line without modem lines (a pseudo-terminal) refuses with
// ENOTTY or EINVAL, which is no fault here.
bool SetModemLine(int fd, int line, bool raised) {
  // TIOCMBIS and TIOCMBIC touch just the bits in `line`, so DTR can change without disturbing RTS.
  // On a false return errno is still the ioctl's, for the caller's message.
  if (::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

}  // namespace

// Works on its own copy of `line` and touches no device. `refusal` must be empty on entry, because
// any text in it is taken as a refusal. With several bad fields the first in the order speed,
// size, parity, stop bits is named.
std::optional<termios> LineFromDcb(const DCB& dcb, termios line, std::string& refusal) {
  const auto speed = HostSpeed(dcb.BaudRate);
  const auto size = CharacterSize(dcb.ByteSize);
  const auto parity = ParityFlags(dcb.Parity);
  if (!speed) refusal = "unsupported speed " + std::to_string(dcb.BaudRate);
  else if (!size) refusal = "unsupported number of data bits " + std::to_string(dcb.ByteSize);
  else if (!parity) refusal = "unsupported parity " + std::to_string(dcb.Parity);
  else if (dcb.StopBits > TWOSTOPBITS) refusal = "unsupported stop bits " + std::to_string(dcb.StopBits);
  if (!refusal.empty()) return std::nullopt;

  // Raw: every byte passes unchanged both ways; no echo, no signals, no line editing.
  line.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  line.c_oflag &= ~OPOST;
  line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The old framing must go before the new is added, since the size is a field of several bits: on
  // Linux CS5 is 0, so adding it to a line still at CS8 would leave 8 data bits.
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL makes the line ignore carrier detect, so a device that does not drive that signal can
  // still be read; CREAD turns the receiver on.
  line.c_cflag |= CLOCAL | CREAD | *size | *parity;
  // Checking is left off when no parity bit is sent, so fParity set together with NOPARITY reads
  // back as 0 from GetState.
  if (dcb.fParity && dcb.Parity != NOPARITY) line.c_iflag |= INPCK;
  if (dcb.StopBits != ONESTOPBIT) line.c_cflag |= CSTOPB;  // 1.5 stop bits is CSTOPB with 5 data bits
  // The host has one switch for RTS/CTS in both directions, so asking for either side turns on
  // both.
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) line.c_cflag |= CRTSCTS;
  if (dcb.fOutX) line.c_iflag |= IXON;
  if (dcb.fInX) line.c_iflag |= IXOFF;
  if (dcb.fOutX || dcb.fInX) {
    line.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    line.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  }
  // A read returns as soon as one byte is there and has no timer of its own. SerialPort::Read does
  // the timing with ppoll and relies on this to take a 0-byte read on a terminal as a hang-up.
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  ::cfsetispeed(&line, *speed);
  ::cfsetospeed(&line, *speed);
  return line;
}

BOOL SerialPort::SetState(const DCB& dcb) {
  termios current{};
  // Starting from the line's present attributes keeps the bits LineFromDcb does not mention. This
  // is also where a plain file or a FIFO is turned away.
  if (::tcgetattr(fd_, &current) != 0) return Fail(ERROR_INVALID_FUNCTION, describe() + " is not a serial line");
  std::string refusal;
  const auto wanted = LineFromDcb(dcb, current, refusal);
  if (!wanted) return Fail(ERROR_INVALID_PARAMETER, describe() + ": " + refusal);
  termios line = *wanted;
  if (::tcsetattr(fd_, TCSANOW, &line) != 0) return Fail(ERROR_GEN_FAILURE, HostReason(describe(), errno));

  // Anything but DISABLE counts as raised, so the handshake modes start with their line up as
  // well.
  const bool dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
  const bool rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
  if (!SetModemLine(fd_, TIOCM_DTR, dtr) || !SetModemLine(fd_, TIOCM_RTS, rts))
    return Fail(ERROR_GEN_FAILURE, HostReason(describe() + ": modem lines", errno));

  std::lock_guard lock(mutex_);
  // Kept after the line and its modem lines have taken the block, so GetState does not fill its
  // gaps from a block that was refused.
  lastState_ = dcb;
  return Succeed();
}

BOOL SerialPort::GetState(DCB& dcb) const {
  termios line{};
  if (::tcgetattr(fd_, &line) != 0) return Fail(ERROR_INVALID_FUNCTION, describe() + " is not a serial line");
  std::optional<DCB> last;
  {
    // The copy is taken under the lock and used after it, so a SetState on another thread cannot
    // change the block halfway through.
    std::lock_guard lock(mutex_);
    last = lastState_;
  }
  // What the line cannot tell (limits, characters, DTR and RTS modes) comes from the last block set.
  dcb = last.value_or(DCB{});
  // From here on the terminal's own answer overwrites the remembered block, so a change made to
  // the line by other means shows up in these fields.
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = BaudOf(::cfgetospeed(&line));
  dcb.fBinary = 1;
  switch (line.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
  }
  const tcflag_t parity = line.c_cflag & (PARENB | PARODD | CMSPAR);
  dcb.Parity = parity == (PARENB | PARODD | CMSPAR) ? MARKPARITY
               : parity == (PARENB | CMSPAR)        ? SPACEPARITY
               : parity == (PARENB | PARODD)        ? ODDPARITY
               : parity == PARENB                   ? EVENPARITY
                                                    : NOPARITY;
  dcb.fParity = (line.c_iflag & INPCK) ? 1 : 0;
  // CSTOPB stands for both 1.5 and 2 stop bits, so the last block set decides between them; with
  // none set the answer is TWOSTOPBITS.
  dcb.StopBits = (line.c_cflag & CSTOPB) ? (last && last->StopBits == ONE5STOPBITS ? ONE5STOPBITS : TWOSTOPBITS)
                                         : ONESTOPBIT;
  dcb.fOutxCtsFlow = (line.c_cflag & CRTSCTS) ? 1 : 0;
  dcb.fOutX = (line.c_iflag & IXON) ? 1 : 0;
  dcb.fInX = (line.c_iflag & IXOFF) ? 1 : 0;
  return Succeed();
}

}  // namespace serial::detail
