// A file's bytes sent straight to a socket: from the file's position, moving it, short only at the
// end of the file, and a reader gone is an error, never a signal that ends the process.
#include "win32/transmit_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "file_test_support.h"
#include "testing/temp_machine.h"
#include "win32/files.h"

namespace {

class TransmitFileTest : public suite::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    WriteHostFile(pc.driveC() / "data.txt", "0123456789");
    file_ = CreateFileA("C:\\data.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    for (int end : ends_) {
      if (end >= 0) close(end);
    }
  }
  std::string Received(std::size_t count) {
    std::string bytes(count, '\0');
    EXPECT_EQ(recv(ends_[1], bytes.data(), count, MSG_WAITALL), ssize_t(count));
    return bytes;
  }

  int ends_[2] = {-1, -1};
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(TransmitFileTest, SendsFromThePositionOnAndStopsShortOnlyAtTheEnd) {
  DWORD sent = 0, read = 0;
  char first[3];
  ASSERT_TRUE(ReadFile(file_, first, 3, &read, nullptr));
  ASSERT_TRUE(win32::TransmitFileBytes(file_, ends_[0], 4, &sent));
  EXPECT_EQ(sent, 4u);
  EXPECT_EQ(Received(4), "3456");
  ASSERT_TRUE(win32::TransmitFileBytes(file_, ends_[0], 100, &sent));
  EXPECT_EQ(sent, 3u);
  EXPECT_EQ(Received(3), "789");
  ASSERT_TRUE(win32::TransmitFileBytes(file_, ends_[0], 100, &sent));
  EXPECT_EQ(sent, 0u);

  HANDLE writeOnly = CreateFileA("C:\\data.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(win32::TransmitFileBytes(writeOnly, ends_[0], 1, &sent));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(writeOnly);
}

TEST_F(TransmitFileTest, AReaderGoneIsAnErrorAndNoSignalIsLeft) {
  close(ends_[1]);
  ends_[1] = -1;
  DWORD sent = 1;
  EXPECT_FALSE(win32::TransmitFileBytes(file_, ends_[0], 10, &sent));  // SIGPIPE would end the test here
  EXPECT_EQ(sent, 0u);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
