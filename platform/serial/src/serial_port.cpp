/*
 * Opens a host device for one COM port and moves bytes through it, giving reads a Win32-style
 * total time-out. Open takes the device exclusively, empties its queues and switches it to
 * blocking before a SerialPort exists, so Read and Write can count on that. Failures go through
 * Fail, which sets the last error and the reason text together, and successes through Succeed,
 * which clears the text. The mutex guards the time-outs and the last control block, not the
 * transfers.
 */
#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "failure_reason.h"
#include "win32/machine.h"

namespace serial::detail {
namespace {

// Sorts host errors into what a caller can act on: nothing there, not permitted, or in use. The
// rest become a general failure, and the host's words in the reason text tell them apart.
DWORD OpenErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// EIO is what Linux gives for a write to a terminal whose other end has gone.
DWORD TransferErrorCode(int error) { return error == EIO ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE; }

}  // namespace

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& portName, const std::filesystem::path& device) {
  const std::string where = portName + " (" + device.string() + ")";
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, since building the message or closing the descriptor may overwrite
    // it.
    const int error = errno;
    if (error == EBUSY) Fail(ERROR_SHARING_VIOLATION, where + " is in use by another program");
    else Fail(OpenErrorCode(error), HostReason(where, error));
    return nullptr;
  }
  // The lock belongs to this open of the device, so a second open is refused even within the same
  // process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) Fail(ERROR_SHARING_VIOLATION, where + " is in use by another program");
    else Fail(ERROR_GEN_FAILURE, HostReason(where, error));
    return nullptr;
  }
  // A device that is no terminal refuses both; it is refused later, by SetCommState. A port starts
  // with empty queues, so nothing left from an earlier program is taken for the device's answer.
  (void)::ioctl(fd, TIOCEXCL);
  (void)::tcflush(fd, TCIOFLUSH);
  // From here the descriptor blocks: Write waits for room instead of failing with EAGAIN. The
  // other status flags are kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(ERROR_GEN_FAILURE, HostReason(where, error));
    return nullptr;
  }
  Succeed();
  return std::shared_ptr<SerialPort>(new SerialPort(fd, portName, device));
}

SerialPort::SerialPort(int fd, std::string portName, std::filesystem::path device)
    : fd_(fd), terminal_(::isatty(fd) == 1), portName_(std::move(portName)), device_(std::move(device)) {}

SerialPort::~SerialPort() {
  (void)::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also drops the flock
}

std::string SerialPort::describe() const { return portName_ + " (" + device_.string() + ")"; }

BOOL SerialPort::Read(void* buffer, DWORD count, DWORD* done) {
  using Clock = std::chrono::steady_clock;
  if (done) *done = 0;
  const COMMTIMEOUTS timeouts = Timeouts();
  // Worked out in 64 bits, because multiplier times count can pass the DWORD range. With a
  // multiplier of 10, a constant of 3000 and 8 bytes the total is 3080 ms. A total of 0 means no
  // limit, as in Win32.
  const std::uint64_t totalMs = std::uint64_t{timeouts.ReadTotalTimeoutMultiplier} * count +
                                timeouts.ReadTotalTimeoutConstant;
  const bool bounded = totalMs != 0;
  // The time-outs are in the machine's time and ppoll waits in the host's, hence toHost.
  const Clock::time_point deadline =
      bounded ? Clock::now() + win32::Machine::current().clock().toHost(totalMs) : Clock::time_point::max();

  auto* bytes = static_cast<unsigned char*>(buffer);
  DWORD got = 0;
  while (got < count) {
    timespec wait{};
    timespec* waitFor = nullptr;
    if (bounded) {
      // The time left is worked out afresh on each pass, so arriving bytes or an interrupted wait
      // do not extend the total.
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      waitFor = &wait;
    }
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::ppoll(&entry, 1, waitFor, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      if (done) *done = got;
      return Fail(ERROR_GEN_FAILURE, HostReason(describe(), errno));
    }
    if (ready == 0) break;  // the total time-out passed
    // Woken without data, which means a hang-up or an error. Bytes that came before a hang-up
    // still raise POLLIN and are read first.
    if (!(entry.revents & POLLIN)) {
      if (done) *done = got;
      return Fail(ERROR_DEVICE_NOT_CONNECTED, describe() + ": the line was hung up");
    }
    const ssize_t n = ::read(fd_, bytes + got, count - got);
    if (n > 0) {
      got += static_cast<DWORD>(n);
    } else if (n == 0) {
      // A terminal in raw mode never reads 0 bytes unless it was hung up; a file has ended.
      if (!terminal_) break;
      if (done) *done = got;
      return Fail(ERROR_DEVICE_NOT_CONNECTED, describe() + ": the line was hung up");
    } else if (errno != EINTR && errno != EAGAIN) {
      const int error = errno;
      if (done) *done = got;
      return Fail(TransferErrorCode(error), HostReason(describe(), error));
    }
  }
  // Reached when all bytes came, time ran out or a file ended; the count tells the caller which
  // bytes are valid.
  if (done) *done = got;
  return Succeed();
}

BOOL SerialPort::Write(const void* buffer, DWORD count, DWORD* done) {
  if (done) *done = 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  DWORD sent = 0;
  // The host may take part of the buffer at a time, so the rest is offered again until all is
  // taken. Success means the host has accepted the bytes, not that they have left the line.
  while (sent < count) {
    const ssize_t n = ::write(fd_, bytes + sent, count - sent);
    if (n > 0) {
      sent += static_cast<DWORD>(n);
    } else if (n < 0 && errno != EINTR) {
      const int error = errno;
      // Bytes accepted before the failure are still reported, so a caller can tell a partial write
      // from none.
      if (done) *done = sent;
      return Fail(TransferErrorCode(error), HostReason(describe(), error));
    }
  }
  if (done) *done = sent;
  return Succeed();
}

BOOL SerialPort::SetMask(DWORD eventMask) {
  // The suite waits for no line events; a mask asking for some would promise what is not there.
  if (eventMask != 0) return Fail(ERROR_INVALID_PARAMETER, describe() + ": line events are not supported");
  return Succeed();
}

BOOL SerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  // Read copies the time-outs as it starts, so a change made during a read applies from the next
  // one.
  std::lock_guard lock(mutex_);
  timeouts_ = timeouts;
  return Succeed();
}

COMMTIMEOUTS SerialPort::Timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

}  // namespace serial::detail
