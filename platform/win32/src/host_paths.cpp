/*
 * Deletes, moves and inspects host files with Win32-style results, and turns host paths back into
 * Windows paths. The delete, move and attribute functions start with lstat, so they judge a
 * symbolic link itself and not its target, and they report host errors through the thread's last
 * error. Stored attributes are forgotten after the host call has succeeded, so a failed delete or
 * move leaves them alone. The reverse mapping picks the drive or mount with the longest matching
 * root, and opening through the shell depends on it.
 */
#include "win32/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "attribute_store.h"
#include "handles.h"
#include "host_errors.h"
#include "win32/machine.h"
#include "win32/shell.h"

namespace win32 {
namespace {

using detail::Fail;
using detail::FailWithErrno;

bool Lstat(const std::filesystem::path& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

// `path` below `root`, as a relative path, when it is.
std::optional<std::filesystem::path> Below(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Purely lexical, so both paths must already be normalized. With root /a/c, /a/c/x gives "x" and
  // /a/c itself gives ".", while /a/cd gives "../cd" and is refused.
  auto relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative;
}

}  // namespace

bool HostFileExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Unlike HostFileExists, counts folders and dangling links, since the link is not followed.
bool HostPathExists(const std::filesystem::path& path) {
  struct stat info {};
  return Lstat(path, info);
}

BOOL HostDeleteFile(const std::filesystem::path& path) {
  struct stat info {};
  if (!Lstat(path, info)) return FailWithErrno(errno);
  if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(path.c_str()) != 0) return FailWithErrno(errno);
  detail::ForgetStoredAttributes(path);
  return TRUE;
}

DWORD HostGetFileAttributes(const std::filesystem::path& path) {
  struct stat info {};
  if (!Lstat(path, info)) {
    FailWithErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return detail::EntryAttributes(path, info.st_mode);
}

BOOL HostSetFileAttributes(const std::filesystem::path& path, DWORD attributes) {
  struct stat info {};
  if (!Lstat(path, info)) return FailWithErrno(errno);
  const bool isFile = S_ISREG(info.st_mode);
  const mode_t mode = info.st_mode & 07777;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const auto setMode = [&](mode_t wanted) { return wanted == mode || ::chmod(path.c_str(), wanted) == 0; };
  // Read-only is the owner's write permission, for files only; lifted before the other bits are stored.
  if (isFile && !readOnly && !setMode(mode | S_IWUSR)) return FailWithErrno(errno);
  if (!detail::WriteStoredAttributes(path, info.st_mode, attributes & detail::kStoredAttributes)) return FALSE;
  // Clears write permission for owner, group and others, so 0644 becomes 0444; lifting read-only
  // gives back the owner's bit alone. This comes last because storing the attributes may need the
  // file writable.
  if (isFile && readOnly && !setMode(mode & ~mode_t{0222})) return FailWithErrno(errno);
  return TRUE;
}

BOOL HostMoveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat info {};
  if (!Lstat(from, info)) return FailWithErrno(errno);
  // Checked first because rename would silently replace an existing file. `info` is reused; its
  // contents no longer matter.
  if (Lstat(to, info)) return Fail(ERROR_ALREADY_EXISTS);
  if (::rename(from.c_str(), to.c_str()) != 0) return FailWithErrno(errno);
  detail::ForgetStoredAttributes(from);
  return TRUE;
}

std::optional<std::string> WindowsPathOn(const MachineSettings& settings, const std::filesystem::path& hostPath) {
  const auto path = hostPath.lexically_normal();
  std::optional<std::string> best;
  std::size_t bestRoot = 0;
  const auto consider = [&](std::string prefix, const std::filesystem::path& root) {
    const auto normalRoot = root.lexically_normal();
    const auto relative = Below(path, normalRoot);
    // The longest root wins: with C: on /h and C:\WINDOWS mounted from /h/w, /h/w/a.ini becomes
    // C:\WINDOWS\a.ini, not C:\w\a.ini. On equal lengths the first one considered stays, so a
    // drive beats a mount.
    if (!relative || (best && normalRoot.native().size() <= bestRoot)) return;
    if (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
    std::string windows = prefix;
    for (const auto& part : *relative) {
      if (part != ".") windows += '\\' + part.string();
    }
    best = windows == prefix && prefix.size() == 2 ? prefix + '\\' : windows;  // a drive root keeps its backslash
    bestRoot = normalRoot.native().size();
  };
  for (const auto& [letter, root] : settings.drives) consider(std::string(1, letter) + ':', root);
  for (const auto& [prefix, root] : settings.mounts) consider(prefix, root);
  return best;
}

std::optional<std::string> WindowsPathOf(const std::filesystem::path& hostPath) {
  return WindowsPathOn(Machine::current().settings(), hostPath);
}

HINSTANCE HostShellOpen(const std::filesystem::path& path) {
  const auto windows = WindowsPathOf(std::filesystem::absolute(path));
  if (!windows) {
    Fail(ERROR_PATH_NOT_FOUND);
    // ShellExecute callers read values of 32 or below as failure, so this must stay in that range.
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(3));
  }
  return ShellExecuteA(nullptr, "open", windows->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace win32
