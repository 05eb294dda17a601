// A COM port over a real pseudo-terminal: opening, the line settings, bytes both ways, exclusive
// use, bounded reads, and the failures a user can meet.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "line_9600.h"
#include "pseudo_terminal.h"
#include "serial/comm.h"
#include "serial/fault_seam.h"
#include "serial/port_map.h"
#include "testing/temp_machine.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace {

using namespace std::chrono_literals;

// Share mode 0 and OPEN_EXISTING are what Win32 asks for when opening a communications device.
HANDLE OpenCom(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}


// Bytes written on the master end arrive at the port; reads all of them back within a second.
std::vector<unsigned char> ReadMaster(int master, std::size_t count) {
  std::vector<unsigned char> bytes;
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  // Waits in slices of 50 ms so the deadline is looked at even when nothing comes. On a shortfall
  // the bytes so far are returned, and the caller's comparison fails instead of the test hanging.
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{master, POLLIN, 0};
    if (poll(&entry, 1, 50) <= 0) continue;
    unsigned char buffer[512];
    // Asks for no more than is still missing, so surplus bytes stay queued on the master.
    const ssize_t n = read(master, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// Puts COM1 on a pseudo-terminal, so a test plays the device by reading and writing the master end
// while the code under test uses the port.
class ComPortTest : public suite::MachineTest {
 protected:
  void SetUp() override {
    serial::MapPort(1, terminal.path());
  }
  void TearDown() override {
    // Closes whatever `port` holds at the end, so a test that closes it early has to assign a new
    // handle.
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
  }

  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with the
  // port as it is.
  void openConfigured() {
    port = OpenCom("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << serial::LastFailureReason();
    DCB dcb = Line9600N81();
    ASSERT_TRUE(SetCommState(port, &dcb)) << serial::LastFailureReason();
  }

  audiometer_sim::PseudoTerminal terminal;
  HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(ComPortTest, StateSetsARaw9600EightNoneOneLine) {
  openConfigured();
  // The settings are checked twice: here as the host sees them, and further down as GetCommState
  // translates them back.
  const termios line = terminal.line();
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(cfgetispeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | INPCK | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);

  DCB back{};
  ASSERT_TRUE(GetCommState(port, &back));
  EXPECT_EQ(back.DCBlength, sizeof(DCB));
  EXPECT_EQ(back.BaudRate, CBR_9600);
  EXPECT_EQ(back.ByteSize, 8);
  EXPECT_EQ(back.Parity, NOPARITY);
  EXPECT_EQ(back.StopBits, ONESTOPBIT);
}

TEST_F(ComPortTest, StateRefusesWhatTheLineCannotDo) {
  // Each case spoils one field of a good block, so the refusal can come from that field alone. The
  // values sit just outside what is accepted: parity 5 is one past SPACEPARITY and stop bits 3 one
  // past TWOSTOPBITS.
  const std::pair<const char*, std::function<void(DCB&)>> cases[] = {
      {"14400 baud", [](DCB& d) { d.BaudRate = 14400; }},
      {"no speed", [](DCB& d) { d.BaudRate = 0; }},
      {"nine bits", [](DCB& d) { d.ByteSize = 9; }},
      {"parity 5", [](DCB& d) { d.Parity = 5; }},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
  };
  port = OpenCom("COM1");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  for (const auto& [name, change] : cases) {
    DCB dcb = Line9600N81();
    change(dcb);
    // One open port serves all the cases, as a refused block never reaches tcsetattr.
    EXPECT_FALSE(SetCommState(port, &dcb)) << name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << name;
  }
  EXPECT_FALSE(SetCommMask(port, 1)) << "line events are not offered";
  // An empty mask asks for no events and is accepted.
  EXPECT_TRUE(SetCommMask(port, 0));
}

TEST_F(ComPortTest, EveryByteValuePassesUnchangedBothWays) {
  openConfigured();
  // All 256 values include the ones a line that is not raw would act on, such as carriage return,
  // Ctrl-C and the XON and XOFF characters.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);

  DWORD written = 0;
  // 256 bytes fit in the terminal's queue, so the write returns although nobody is reading the
  // master yet.
  ASSERT_TRUE(WriteFile(port, all.data(), 256, &written, nullptr));
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(ReadMaster(terminal.master(), 256), all);

  ASSERT_EQ(write(terminal.master(), all.data(), 256), 256);
  // The third field is the constant part of the read total. Two seconds is ample for bytes already
  // queued, and a lost byte then gives a short count instead of an endless wait.
  COMMTIMEOUTS bounded{0, 0, 2000, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &bounded));
  std::vector<unsigned char> received(256);
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(port, received.data(), 256, &read, nullptr));
  EXPECT_EQ(read, 256u);
  EXPECT_EQ(received, all);
}

TEST_F(ComPortTest, APortIsOpenedOnceAtATime) {
  openConfigured();
  // Root is not stopped by TIOCEXCL; the lock still refuses the second open.
  EXPECT_EQ(OpenCom("\\\\.\\COM1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_NE(serial::LastFailureReason().find("in use"), std::string::npos);
  CloseHandle(port);
  // Storing the new handle in `port` replaces the closed one, so TearDown closes a live handle.
  port = OpenCom("com1");
  EXPECT_NE(port, INVALID_HANDLE_VALUE) << "closing gives the port back";
}

TEST_F(ComPortTest, WhatArrivedBeforeTheOpenIsNotTakenForTheAnswer) {
  // The first open makes the line raw. In line-editing mode five bytes without a newline would not
  // be readable at all, and the final count of 0 would prove nothing about the flush.
  port = OpenCom("COM1");
  DCB dcb = Line9600N81();
  ASSERT_TRUE(SetCommState(port, &dcb));
  CloseHandle(port);
  ASSERT_EQ(write(terminal.master(), "stale", 5), 5);
  // The second open is the one under test: it must discard the five bytes queued while the port
  // was closed.
  openConfigured();
  COMMTIMEOUTS bounded{0, 0, 100, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &bounded));
  char buffer[8];
  // Starts at a value ReadFile cannot leave behind, so the 0 below has to come from the call.
  DWORD read = 99;
  ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);
}

TEST_F(ComPortTest, ASilentLineEndsTheReadAtItsTotalTimeOut) {
  openConfigured();
  // 10 ms for each of the 8 bytes asked for plus 3000 ms makes 3080 ms. The count asked for
  // matters, not the 3 bytes that arrive.
  COMMTIMEOUTS timeouts{0, 10, 3000, 0, 0};  // 3.08 s of program time for 8 bytes
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  ASSERT_EQ(write(terminal.master(), "abc", 3), 3);
  char buffer[8];
  DWORD read = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(read, 3u) << "a short read reports what arrived";
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The lower limit allows 1 ms for rounding. The upper one lies below 3.08 s, so a read timed on
  // the unscaled host clock would fail it.
  EXPECT_GE(took, pc.machine().clock().toHost(3080) - 1ms);
  EXPECT_LT(took, 2s) << "the bound runs on the machine's scaled clock";
}

TEST_F(ComPortTest, WithoutTimeOutsAReadWaitsForAllItsBytes) {
  openConfigured();
  // No time-outs are set, so they are all 0 and the read has no limit. The sender's delay gives
  // the read time to be waiting before the bytes come.
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(write(terminal.master(), "1234", 4), 4);
  });
  char buffer[4];
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(port, buffer, 4, &read, nullptr));
  // Joined before the test ends, because the thread uses the fixture's terminal.
  sender.join();
  EXPECT_EQ(read, 4u);
}

TEST_F(ComPortTest, AHungUpLineFailsTheRead) {
  openConfigured();
  // Closing the master hangs up the port's end. Nothing was queued, so the read has no bytes to
  // deliver first and must fail with a count of 0 in place of the 7.
  terminal.closeMaster();
  char buffer[4];
  DWORD read = 7;
  EXPECT_FALSE(ReadFile(port, buffer, 4, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(read, 0u);
}

TEST_F(ComPortTest, PortsThatCannotOpenSayWhy) {
  struct Case {
    const char* name;
    std::string device;  // empty: unmapped
    DWORD error;
    const char* reason;
  };
  // Three ways to fail: a port unmapped by an empty path, a number beyond the last port, and a
  // mapping to a device that does not exist. Unmapping COM2 explicitly keeps the result
  // independent of the host's own serial devices.
  const Case cases[] = {
      {"COM2", "", ERROR_FILE_NOT_FOUND, "COM2 is not mapped"},
      {"COM9", "", ERROR_FILE_NOT_FOUND, "COM9 is not mapped"},
      {"COM3", (pc.folder() / "missing").string(), ERROR_FILE_NOT_FOUND, "No such file or directory"},
  };
  for (const auto& c : cases) {
    // The fourth character is the port's digit, so "COM3" gives 3. COM9 cannot be mapped and is
    // tried as it is.
    if (c.name != std::string("COM9")) serial::MapPort(c.name[3] - '0', c.device);
    EXPECT_EQ(OpenCom(c.name), INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_NE(serial::LastFailureReason().find(c.reason), std::string::npos) << serial::LastFailureReason();
  }
}

TEST_F(ComPortTest, ADeviceThatIsNoLineFailsItsStateWithoutHanging) {
  // The stream is a temporary, so the text is written and the file closed by the end of this
  // statement.
  std::ofstream(pc.folder() / "plain.txt") << "text";
  ASSERT_EQ(mkfifo((pc.folder() / "fifo").c_str(), 0600), 0);
  for (const char* device : {"plain.txt", "fifo"}) {
    serial::MapPort(4, pc.folder() / device);
    HANDLE notALine = OpenCom("COM4");
    // Opening succeeds for both devices. The refusal comes from SetCommState, where the host
    // cannot give terminal attributes for them.
    ASSERT_NE(notALine, INVALID_HANDLE_VALUE) << device << ": " << serial::LastFailureReason();
    // Passes on any open port, since SetMask looks at the mask and never at the device.
    EXPECT_TRUE(SetCommMask(notALine, 0));
    DCB dcb = Line9600N81();
    EXPECT_FALSE(SetCommState(notALine, &dcb)) << device;
    EXPECT_NE(serial::LastFailureReason().find("is not a serial line"), std::string::npos);
    CloseHandle(notALine);
  }
}

TEST_F(ComPortTest, AForbiddenDeviceSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root may open any device";
  const auto device = pc.folder() / "locked";
  std::ofstream(device) << "";
  // With no permission bits the host answers EACCES, which OpenErrorCode turns into
  // ERROR_ACCESS_DENIED.
  chmod(device.c_str(), 0);
  serial::MapPort(5, device);
  EXPECT_EQ(OpenCom("COM5"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_NE(serial::LastFailureReason().find("Permission denied"), std::string::npos);
}

TEST_F(ComPortTest, TheFaultSeamFailsTheChosenCallsAndRecordsAll) {
  // Made before the open, so that the open is in the log too. The mask call is left to succeed,
  // which shows that the faults are chosen call by call.
  serial::ScopedCommFaults faults({.failSetCommMask = false, .failSetCommTimeouts = true, .failSetCommState = true});
  port = OpenCom("COM1");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS timeouts{};
  DCB dcb = Line9600N81();
  EXPECT_TRUE(SetCommMask(port, 0));
  EXPECT_FALSE(SetCommTimeouts(port, &timeouts));
  EXPECT_FALSE(SetCommState(port, &dcb));
  using serial::CommCall;
  // The log holds the failed calls as well as the ones that passed, in the order they were made.
  EXPECT_EQ(faults.calls(), (std::vector<CommCall>{CommCall::Open, CommCall::SetCommMask, CommCall::SetCommTimeouts,
                                                   CommCall::SetCommState}));
}

TEST_F(ComPortTest, CommCallsRefuseAHandleThatIsNoPort) {
  DCB dcb = Line9600N81();
  COMMTIMEOUTS timeouts{};
  // Both usual forms of a bad handle are tried, with valid blocks, so the handle alone can be the
  // cause.
  EXPECT_FALSE(SetCommState(INVALID_HANDLE_VALUE, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetCommTimeouts(nullptr, &timeouts));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
