// Host I/O for small text files, with errno mapped to Win32 errors.
#include "host_text_file.h"
#include "host_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace win32::detail {
namespace {

// Copies the "user." extended attributes (where the layer keeps Windows attributes) to `to`.
void copyUserAttributes(const std::filesystem::path& from, int to) {
  // Asks for the size first, then fetches the names. If the list has outgrown the buffer in
  // between, the second call fails and nothing is copied.
  const ssize_t size = listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = listxattr(from.c_str(), names.data(), names.size());
  if (listed <= 0) return;
  // The names lie back to back, each ended by a NUL: "user.a" and "user.b" fill 14 bytes and start
  // at 0 and 7.
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    const ssize_t length = getxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(length));
    // A value whose length changed since it was measured is skipped. Copying is best effort: a
    // failed fsetxattr does not fail the replacement.
    if (getxattr(from.c_str(), name.c_str(), value.data(), value.size()) == length)
      fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  }
}

// A write may take just part of the text, so the loop continues from `written`. An interrupted
// call is repeated; a zero-byte result ends the loop instead of spinning.
bool writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

DWORD ReadTextFile(const std::filesystem::path& file, std::string& text) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
  if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxTextFileSize) return ERROR_NOT_ENOUGH_MEMORY;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ERROR_ACCESS_DENIED;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (text.size() > kMaxTextFileSize) return ERROR_NOT_ENOUGH_MEMORY;  // grew while we read
  return ERROR_SUCCESS;
}

DWORD ReplaceTextFile(const std::filesystem::path& file, const std::string& text) {
  // Read-only is the owner's missing write permission, as the layer reports it (even to root).
  struct stat existing {};
  const bool exists = ::stat(file.c_str(), &existing) == 0;
  if (exists && (S_ISDIR(existing.st_mode) || !(existing.st_mode & S_IWUSR))) return ERROR_ACCESS_DENIED;
  // errno still comes from the stat above. ENOENT is fine here: the file is then created.
  if (!exists && errno != ENOENT) return ErrorFromErrno(errno);

  // The temporary file sits in the same folder because rename cannot cross file systems. mkstemp
  // overwrites the X's in this string, which later names the file to rename or remove.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0644;
  // mkstemp creates the file private to its owner, hence the fchmod. The fsync puts the content on
  // disk before the rename makes it visible under the real name. The chain stops at the first
  // failure, whose errno is read next.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  DWORD error = ok ? ERROR_SUCCESS : ErrorFromErrno(errno);
  if (ok && exists) copyUserAttributes(file, fd);
  // The descriptor is closed even after a failure, but a close error counts only when nothing
  // failed earlier, so the first error is the one returned.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = ErrorFromErrno(errno);
  }
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
    ok = false;
    error = ErrorFromErrno(errno);
  }
  if (!ok) ::unlink(temporary.c_str());
  return error;
}

}  // namespace win32::detail
