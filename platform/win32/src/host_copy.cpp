// Copies and tree walks on the host that never follow a symbolic link.
#include "host_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "attribute_store.h"

namespace win32::detail {
namespace {

namespace fs = std::filesystem;

// Copies files, links and folder trees between host paths and removes trees, reporting failure as
// false. CopyHostTree starts at CopyEntry, which looks at an entry with lstat and passes it to
// CopyLink or CopyHostFile, or makes a folder and walks it through CopyFolderContents, which calls
// CopyEntry again. A folder gets its attributes and times only after its contents. Clean-up after
// a failed copy runs inside KeepingErrno, so the caller sees the error that stopped the copy.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Both methods advance the descriptors' own offsets, so the fallback to read and write carries on
// where copy_file_range stopped.
bool CopyBytes(int from, int to) {
  constexpr std::size_t kChunk = 1 << 20;
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    if (kernelCopy) {
      const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
      if (copied > 0) continue;
      if (copied == 0) return true;
      if (errno == EINTR) continue;
      // These errors rule out only this way of copying; others, such as a full disk, end the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      kernelCopy = false;  // the host cannot copy between these files itself: copy through memory
      buffer.resize(kChunk);
    }
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    // A write may take less than asked: with 1048576 bytes read and 1000000 written, the next
    // round writes the remaining 48576.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      done += put;
    }
  }
}

// Preserves errno across clean-up calls.
template <class Op>
void KeepingErrno(Op op) {
  const int saved = errno;
  op();
  errno = saved;
}

bool CopyEntry(const fs::path& source, const fs::path& target);

bool CopyLink(const fs::path& source, const fs::path& target, const struct stat& info) {
  // A reported length of 11 gives 12 bytes; a length of 0, which some file systems report for
  // links, gives 256.
  std::string destination(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
  const ssize_t length = readlink(source.c_str(), destination.data(), destination.size());
  if (length < 0) return false;
  destination.resize(static_cast<std::size_t>(length));
  if (symlink(destination.c_str(), target.c_str()) != 0) return false;
  if (auto stored = ReadStoredAttributes(source, info.st_mode)) WriteStoredAttributes(target, info.st_mode, *stored);
  return true;
}

bool CopyFolderContents(const fs::path& source, const fs::path& target) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(source.c_str()), closedir);
  if (!dir) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before reading on.
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || IsReservedName(name)) continue;
    if (!CopyEntry(source / entry->d_name, target / entry->d_name)) return false;
    errno = 0;
  }
  return errno == 0;
}

bool CopyEntry(const fs::path& source, const fs::path& target) {
  struct stat info {};
  if (lstat(source.c_str(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode)) return CopyLink(source, target, info);
  if (S_ISREG(info.st_mode)) return CopyHostFile(source, target, false);
  if (!S_ISDIR(info.st_mode)) return true;  // devices, pipes, sockets: nothing Windows could hold
  // The owner needs full access while the folder is filled: a 0555 source is requested as 0755,
  // and the chmod below puts 0555 back.
  if (mkdir(target.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0) return false;
  if (!CopyFolderContents(source, target)) return false;
  if (auto stored = ReadStoredAttributes(source, info.st_mode)) WriteStoredAttributes(target, info.st_mode, *stored);
  // Set after the contents, since creating entries inside changes the folder's write time.
  const timespec times[2] = {info.st_atim, info.st_mtim};
  utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if ((info.st_mode & S_IRWXU) != S_IRWXU) chmod(target.c_str(), info.st_mode & 07777);
  return true;
}

}  // namespace

bool CopyHostFile(const fs::path& source, const fs::path& target, bool replace) {
  // The type is checked on the open descriptor, so the file checked is the file copied.
  Descriptor in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!in.valid() || fstat(in.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EACCES;
    return false;
  }
  // Without `replace`, an existing target makes the open fail, and the early return leaves it
  // untouched.
  const int createFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  // Asked before the open, which would itself create the file.
  const bool existed = access(target.c_str(), F_OK) == 0;
  Descriptor out(open(target.c_str(), createFlags, 0600));
  if (!out.valid()) return false;
  const timespec times[2] = {info.st_atim, info.st_mtim};
  const bool copied = CopyBytes(in.get(), out.get()) && futimens(out.get(), times) == 0;
  if (!copied) {
    // A copy cut short never stays under the target's name; a replaced file's old content is gone
    // already, and so is its attribute record.
    KeepingErrno([&] {
      unlink(target.c_str());
      if (existed) ForgetStoredAttributes(target);
    });
    return false;
  }
  // The copy is made; a host that keeps no attribute records still has a good copy.
  const DWORD stored = ReadStoredAttributes(source, info.st_mode).value_or(DefaultStoredAttributes(false));
  WriteStoredAttributes(target, S_IFREG | 0600, stored);
  // Only the permission bits carry over: 04755 becomes 0755.
  return fchmod(out.get(), info.st_mode & 0777) == 0;
}

bool CopyHostTree(const fs::path& source, const fs::path& target) {
  if (CopyEntry(source, target)) return true;
  KeepingErrno([&] { RemoveHostTree(target); });
  return false;
}

bool RemoveHostTree(const fs::path& folder) {
  {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view name(entry->d_name);
      // Reserved names are not skipped here, unlike when copying, because rmdir needs an empty
      // folder.
      if (name == "." || name == "..") continue;
      const fs::path inside = folder / entry->d_name;
      struct stat info {};
      if (lstat(inside.c_str(), &info) != 0) return false;
      const bool removed = S_ISDIR(info.st_mode) ? RemoveHostTree(inside) : unlink(inside.c_str()) == 0;
      if (!removed) return false;
    }
  }
  return rmdir(folder.c_str()) == 0;
}

}  // namespace win32::detail
