// The device-control block as terminal settings. (A pseudo-terminal keeps 8 bits and no parity
// whatever it is told, so the mapping is checked on the settings themselves.)
#include "line_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "line_9600.h"

namespace {


// Starting settings with the input, output and local processing turned on that a raw line must not
// have. A conversion that only added bits to them would fail the checks below.
termios Cooked() {
  termios line{};
  line.c_iflag = ICRNL | IXON | ISTRIP;
  line.c_oflag = OPOST;
  line.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  // Contradicts 8N1 in size, parity and stop bits. CS5 is 0 on Linux, so in the 5-bit case a CS7
  // left over from here would show.
  line.c_cflag = CS7 | PARENB | CSTOPB;
  return line;
}

TEST(LineFromDcb, FramingParityAndFlowControl) {
  struct Case {
    const char* name;
    std::function<void(DCB&)> change;
    tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
    tcflag_t iflag;  // of INPCK | IXON | IXOFF
  };
  // Generating and checking parity are separate: even parity alone expects PARENB without INPCK,
  // and fParity without a parity expects neither. Mark and space share CMSPAR, with PARODD telling
  // them apart.
  const Case cases[] = {
      {"9600 8N1", [](DCB&) {}, CS8, 0},
      {"odd, checked", [](DCB& d) { d.Parity = ODDPARITY; d.fParity = 1; }, CS8 | PARENB | PARODD, INPCK},
      {"even, checked", [](DCB& d) { d.Parity = EVENPARITY; d.fParity = 1; }, CS8 | PARENB, INPCK},
      {"even, unchecked", [](DCB& d) { d.Parity = EVENPARITY; }, CS8 | PARENB, 0},
      {"checking without parity", [](DCB& d) { d.fParity = 1; }, CS8, 0},
      {"mark", [](DCB& d) { d.Parity = MARKPARITY; }, CS8 | PARENB | PARODD | CMSPAR, 0},
      {"space", [](DCB& d) { d.Parity = SPACEPARITY; }, CS8 | PARENB | CMSPAR, 0},
      {"5 bits", [](DCB& d) { d.ByteSize = 5; }, CS5, 0},
      {"6 bits", [](DCB& d) { d.ByteSize = 6; }, CS6, 0},
      {"7 bits", [](DCB& d) { d.ByteSize = 7; }, CS7, 0},
      {"1.5 stop bits", [](DCB& d) { d.ByteSize = 5; d.StopBits = ONE5STOPBITS; }, CS5 | CSTOPB, 0},
      {"2 stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, CS8 | CSTOPB, 0},
      {"clear to send", [](DCB& d) { d.fOutxCtsFlow = 1; }, CS8 | CRTSCTS, 0},
      {"RTS handshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }, CS8 | CRTSCTS, 0},
      {"XON/XOFF", [](DCB& d) { d.fOutX = 1; d.fInX = 1; }, CS8, IXON | IXOFF},
  };
  for (const auto& c : cases) {
    DCB dcb = Line9600N81();
    c.change(dcb);
    std::string refusal;
    const auto line = serial::detail::LineFromDcb(dcb, Cooked(), refusal);
    // An assertion that stops the test, since the lines below dereference the result.
    ASSERT_TRUE(line) << c.name << ": " << refusal;
    // Masking with the whole group also checks the bits that must be off, not just those the case
    // turns on.
    EXPECT_EQ(line->c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflag) << c.name;
    EXPECT_EQ(line->c_iflag & (INPCK | IXON | IXOFF), c.iflag) << c.name;
    EXPECT_EQ(line->c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD)) << c.name;
    // Either flag would alter binary data: ICRNL turns a received 0x0D into 0x0A, and ISTRIP cuts
    // 0x8D down to 0x0D.
    EXPECT_EQ(line->c_iflag & (ICRNL | ISTRIP), 0u) << c.name;
    EXPECT_EQ(line->c_oflag & OPOST, 0u) << c.name;
    EXPECT_EQ(line->c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.name;
    EXPECT_EQ(cfgetospeed(&*line), B9600) << c.name;
  }
}

TEST(LineFromDcb, SpeedsOfTheTableOnly) {
  const std::pair<DWORD, speed_t> known[] = {{110, B110}, {1200, B1200}, {9600, B9600}, {115200, B115200}};
  for (const auto& [baud, speed] : known) {
    DCB dcb = Line9600N81();
    dcb.BaudRate = baud;
    std::string refusal;
    const auto line = serial::detail::LineFromDcb(dcb, Cooked(), refusal);
    ASSERT_TRUE(line) << baud;
    EXPECT_EQ(cfgetispeed(&*line), speed);
  }
  // 14400 and 128000 are valid Win32 rates without a standard termios constant, 9601 must not be
  // rounded to 9600, and 0 must not become B0, which means hang up.
  for (DWORD unknown : {0u, 14400u, 128000u, 9601u}) {
    DCB dcb = Line9600N81();
    dcb.BaudRate = unknown;
    std::string refusal;
    EXPECT_FALSE(serial::detail::LineFromDcb(dcb, Cooked(), refusal)) << unknown;
    // The text has to mention the speed, so a refusal for some other reason does not pass.
    EXPECT_NE(refusal.find("speed"), std::string::npos);
  }
}

}  // namespace
