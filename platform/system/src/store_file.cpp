/*
 * Reads a whole file under a size limit, swaps in new contents by writing a sibling file and
 * renaming it, and holds an exclusive lock through an open descriptor. Reading and locking throw
 * with a reason, while replacing only returns false. The three do not call each other, so a caller
 * that needs exclusive access must keep a FileOwnerLock alive around its reads and replacements.
 */
#include "store_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace winsys::detail {
namespace {

std::string Reason() { return std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A signal can interrupt the call before any byte is written, so the same range is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot open: " + Reason());
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::runtime_error("not a regular file");
  }
  // Refuses a large file before reading it. The check on the collected bytes below is still
  // needed, because the file can grow after fstat.
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    ::close(fd);
    throw std::runtime_error("file too large");
  }
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken before close, which may change errno.
      const std::string reason = Reason();
      ::close(fd);
      throw std::runtime_error("cannot read: " + reason);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      ::close(fd);
      throw std::runtime_error("file too large");
    }
  }
  ::close(fd);
  return bytes;
}

bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path temporary = file;
  temporary += ".new";
  // O_TRUNC discards what an earlier, interrupted replacement may have left under the same name.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data must be flushed before the rename, or a crash could leave the final name on
  // incomplete contents.
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

FileOwnerLock::FileOwnerLock(const std::filesystem::path& file) {
  std::filesystem::path lockFile = file;
  lockFile += ".lock";
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("cannot create the lock file: " + Reason());
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    const std::string reason = Reason();
    ::close(fd_);
    throw std::runtime_error(busy ? "in use by another opener" : "cannot lock: " + reason);
  }
}

FileOwnerLock::~FileOwnerLock() {
  // Closing the descriptor releases the lock; the lock file itself stays on disk.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace winsys::detail
