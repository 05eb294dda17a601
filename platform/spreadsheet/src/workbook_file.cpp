/*
 * Reads a regular file into memory in one go, and writes one by way of a temporary file in the
 * same folder that is renamed into place. A write runs in a fixed order: create under an unused
 * name, copy the permissions, write, fsync, close, rename, then fsync of the folder. Up to the
 * rename the target has not been touched, so a failure before it only has to delete the temporary
 * file. Failures are raised as WorkbookError with the path and a reason.
 */
#include "workbook_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "spreadsheet/workbook_error.h"

namespace spreadsheet {
namespace {

QString SystemReason(const char* what, int error) {
  return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a deferred write error may show here).
  int close() {
    const int result = ::close(fd_);
    // -1 keeps the destructor from closing the number again, when it may already belong to another
    // file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// "a/b.uvo" gives "a", "/b.uvo" gives "/" and "b.uvo" gives ".", so the result is never an empty
// string.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());  // best effort: the rename itself has happened
}

}  // namespace

std::string ReadWholeFile(const QString& path, std::int64_t limit) {
  const QByteArray name = QFile::encodeName(path);
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG check then
  // turns it away.
  Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) throw WorkbookError(path, SystemReason("cannot open", errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw WorkbookError(path, SystemReason("cannot read", errno));
  if (!S_ISREG(info.st_mode)) throw WorkbookError(path, QStringLiteral("not a regular file"));
  if (info.st_size > limit) {
    throw WorkbookError(path, QStringLiteral("larger than %1 bytes").arg(limit));
  }
  // The size is taken once, so bytes appended during the read are ignored and `limit` still holds.
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw WorkbookError(path, SystemReason("cannot read", errno));
    if (n == 0) break;  // shrank while we read: what is there is judged as it is
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

void ReplaceFileAtomically(const QString& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string target = QFile::encodeName(path).toStdString();
  if (target.empty() || target.back() == '/') throw WorkbookError(path, QStringLiteral("not a file name"));

  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) throw WorkbookError(path, QStringLiteral("a folder has that name"));

  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a taken name is worth another try with the next counter value; a missing folder would
    // fail the same way each time.
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) throw WorkbookError(path, SystemReason("cannot create a file in its folder", errno));
  Descriptor fd(raw);

  // The error number comes in as an argument because unlink may overwrite errno.
  const auto fail = [&](const char* what, int error) {
    ::unlink(temp.c_str());
    throw WorkbookError(path, SystemReason(what, error));
  };
  // The umask cuts the 0666 given at creation, so the old mode has to be set explicitly.
  if (replacing && ::fchmod(fd.get(), old.st_mode & 07777) != 0) fail("cannot set permissions", errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO is reported and the loop cannot spin.
    if (n <= 0) fail("cannot write", n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // Data must reach the disk before the rename, or a crash could leave the name on an incomplete
  // file.
  if (::fsync(fd.get()) != 0) fail("cannot flush", errno);
  if (fd.close() != 0) fail("cannot write", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot replace", errno);
  SyncFolder(FolderOf(target));
}

}  // namespace spreadsheet
