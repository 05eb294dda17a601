// Tserial over a real pseudo-terminal, and its result codes through the port layer's fault seam.
#include "Tserial.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "pseudo_terminal.h"
#include "serial/comm.h"
#include "serial/fault_seam.h"
#include "serial/port_map.h"
#include "testing/temp_machine.h"

namespace {

using namespace std::chrono_literals;
using serial::CommCall;

// Each test gets its own pseudo-terminal, mapped as COM1 in SetUp, so that OpenPort("COM1")
// reaches a real line whose far end the test holds through terminal.master().
class TserialTest : public suite::MachineTest {
 protected:
  void SetUp() override { serial::MapPort(1, terminal.path()); }

  audiometer_sim::PseudoTerminal terminal;
};

TEST_F(TserialTest, ResultIsTheCodeOfTheLastConfigurationCallThatFailed) {
  struct Case {
    serial::CommFaults faults;
    std::int32_t result;
  };
  const Case cases[] = {
      {{}, 0},
      {{.failSetCommMask = true}, 1},
      {{.failSetCommTimeouts = true}, 2},
      {{.failSetCommState = true}, 4},
      {{.failSetCommTimeouts = true, .failSetCommState = true}, 4},
      {{.failSetCommMask = true, .failSetCommTimeouts = true}, 2},
      {{.failSetCommMask = true, .failSetCommTimeouts = true, .failSetCommState = true}, 4},
  };
  const std::vector<CommCall> allCalls{CommCall::Open, CommCall::SetCommMask, CommCall::SetCommTimeouts,
                                       CommCall::SetCommState};
  for (const auto& c : cases) {
    serial::ScopedCommFaults seam(c.faults);
    // Declared inside the loop so that its destructor lets COM1 go before the next case opens it;
    // opening a held port would give 8.
    Tserial port;
    EXPECT_EQ(port.OpenPort("COM1", 9600, 0), c.result);
    EXPECT_EQ(port.isOpen(), c.result == 0) << c.result;
    // An early return in OpenPort after the first failure would shorten this list, and the later
    // codes could then no longer win.
    EXPECT_EQ(seam.calls(), allCalls) << "every configuration call is made, result " << c.result;
  }
}

TEST_F(TserialTest, NoNameGives16WithoutAnyPlatformCall) {
  serial::ScopedCommFaults seam;
  Tserial port;
  EXPECT_EQ(port.OpenPort(nullptr, 9600, 0), 16);
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(seam.calls().empty());
}

TEST_F(TserialTest, DeviceControlBlockAsTheLinkWantsIt) {
  // Parity code to (fParity, Parity).
  const std::tuple<std::uint8_t, DWORD, BYTE> parities[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 0, 0}};
  // Code 3 stands for the values other than 1 and 2: it must give the same parity fields as code
  // 0.
  for (const auto& [code, fParity, parity] : parities) {
    serial::ScopedCommFaults seam;
    Tserial port;
    ASSERT_EQ(port.OpenPort("COM1", 9600, code), 0) << serial::LastFailureReason();
    const auto arguments = seam.lastArguments();
    ASSERT_TRUE(arguments.state && arguments.timeouts && arguments.eventMask);
    const DCB& dcb = *arguments.state;
    EXPECT_EQ(dcb.fParity, fParity) << int(code);
    EXPECT_EQ(dcb.Parity, parity) << int(code);
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, 0);
    // The fields are ORed together, so a single one that is set makes the result nonzero.
    // DTR_CONTROL_DISABLE and RTS_CONTROL_DISABLE are 0 and fit into the same check.
    EXPECT_EQ(dcb.fOutxCtsFlow | dcb.fOutxDsrFlow | dcb.fDtrControl | dcb.fDsrSensitivity | dcb.fTXContinueOnXoff |
                  dcb.fOutX | dcb.fInX | dcb.fRtsControl | dcb.fErrorChar | dcb.fNull | dcb.fAbortOnError,
              0u);
    EXPECT_EQ(dcb.XonLim, 2);
    EXPECT_EQ(dcb.XoffLim, 4);
    EXPECT_EQ(dcb.XonChar, 0x13);
    EXPECT_EQ(dcb.XoffChar, 0x19);
    EXPECT_EQ(dcb.ErrorChar | dcb.EofChar | dcb.EvtChar, 0);
    EXPECT_EQ(*arguments.eventMask, 0u);
    EXPECT_GT(arguments.timeouts->ReadTotalTimeoutConstant, 0u) << "every read is bounded";
  }
}

TEST_F(TserialTest, ReopeningClosesTheOldPortEvenWhenTheNewOpenFails) {
  serial::MapPort(3, "");
  Tserial first;
  ASSERT_EQ(first.OpenPort("COM1", 9600, 0), 0);
  EXPECT_EQ(first.OpenPort("COM3", 9600, 0), 8);
  EXPECT_FALSE(first.isOpen());
  // A separate object can open COM1 only if the first one really released it; isOpen() shows no
  // more than the first object's own handle.
  Tserial second;
  EXPECT_EQ(second.OpenPort("COM1", 9600, 0), 0) << "COM1 was let go";
}

TEST_F(TserialTest, AClosedObjectNeitherReadsNorWrites) {
  Tserial port;
  port.ClosePort();
  port.ClosePort();
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(port.GetBytes(buffer, 4), 0u);
  EXPECT_EQ(buffer[0], 9) << "nothing is read";
  EXPECT_EQ(port.GetByte(), 0);
  EXPECT_FALSE(port.PutBytes(buffer, 4));
  ASSERT_EQ(port.OpenPort("COM1", 9600, 0), 0);
  port.ClosePort();
  port.ClosePort();
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(port.PutBytes(buffer, 1));
}

TEST_F(TserialTest, ANameIsKeptToTenCharacters) {
  Tserial port;
  // OpenPort records its arguments before it tries the open, so the getters show them even after a
  // failure, with the twelve characters cut to ten.
  EXPECT_EQ(port.OpenPort("COM1ABCDEFGH", 19200, 2), 8);
  EXPECT_EQ(port.portName(), "COM1ABCDEF");
  EXPECT_EQ(port.baudRate(), 19200);
  EXPECT_EQ(port.parityCode(), 2);
}

TEST_F(TserialTest, TheLinkLineIs9600EightNoneOneRawWithoutFlowControl) {
  Tserial port;
  ASSERT_EQ(port.OpenPort("COM1", 9600, 0), 0);
  const termios line = terminal.line();
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // These flags would alter or swallow bytes of a binary link: ICRNL turns a carriage return into
  // a newline, and IXON takes 0x11 and 0x13 as flow control.
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

TEST_F(TserialTest, EveryByteValuePassesBothWays) {
  Tserial port;
  ASSERT_EQ(port.OpenPort("COM1", 9600, 0), 0);
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);

  ASSERT_TRUE(port.PutBytes(all.data(), 256));
  std::vector<std::uint8_t> atDevice;
  // One read may return only part of what was written, so the pieces are collected until 256 bytes
  // are there. A second without data fails the test at the poll instead of hanging it.
  while (atDevice.size() < 256) {
    pollfd entry{terminal.master(), POLLIN, 0};
    ASSERT_GT(poll(&entry, 1, 1000), 0);
    std::uint8_t buffer[256];
    const ssize_t n = read(terminal.master(), buffer, 256 - atDevice.size());
    ASSERT_GT(n, 0);
    atDevice.insert(atDevice.end(), buffer, buffer + n);
  }
  EXPECT_EQ(atDevice, all);

  ASSERT_EQ(write(terminal.master(), all.data(), 256), 256);
  std::vector<std::uint8_t> atProgram(256);
  EXPECT_EQ(port.GetBytes(atProgram.data(), 256), 256u);
  EXPECT_EQ(atProgram, all);
}

TEST_F(TserialTest, ASecondOpenOfTheSamePortFails) {
  Tserial first, second;
  ASSERT_EQ(first.OpenPort("COM1", 9600, 0), 0);
  // The first object still holds the port, and OpenPort asks CreateFileA for share mode 0, which
  // leaves no room for a second user.
  EXPECT_EQ(second.OpenPort("COM1", 9600, 0), 8);
  EXPECT_NE(serial::LastFailureReason().find("in use"), std::string::npos);
}

TEST_F(TserialTest, OnlyMappedComNamesOpen) {
  serial::MapPort(3, "");
  // The names fail for different reasons: COM9 lies outside COM1 to COM8, COM3 has an empty
  // mapping, and the others are no COM names, although /dev/null does exist on the host.
  for (const char* typed : {"COM9", "COM3", "/dev/null", "C:\\COM1", ""}) {
    serial::ScopedCommFaults seam;
    Tserial port;
    EXPECT_EQ(port.OpenPort(typed, 9600, 0), 8) << typed;
    EXPECT_FALSE(port.isOpen());
    for (CommCall call : seam.calls()) EXPECT_EQ(call, CommCall::Open) << typed << ": nothing was configured";
  }
}

TEST_F(TserialTest, ADeviceThatIsNoLineFailsAtItsState) {
  std::ofstream(pc.folder() / "plain") << "not a line";
  serial::MapPort(2, pc.folder() / "plain");
  Tserial port;
  // The plain file can be opened, so the result is not 8. SetCommState is the last configuration
  // call, so its code 4 also replaces the code of an earlier one that failed.
  EXPECT_EQ(port.OpenPort("COM2", 9600, 0), 4);
  EXPECT_FALSE(port.isOpen());
}

TEST_F(TserialTest, ASilentLineGivesAShortReadWithinTheBound) {
  Tserial port;
  ASSERT_EQ(port.OpenPort("COM1", 9600, 0), 0);
  std::uint8_t buffer[1];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.GetBytes(buffer, 1), 0u);
  EXPECT_EQ(port.GetByte(), 0);
  // Each one-byte read is allowed 3000 + 5 = 3005 ms, 6010 ms for the two, so staying under 2 s of
  // real time depends on the scaled clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "bounded on the machine's scaled clock";
}

}  // namespace
