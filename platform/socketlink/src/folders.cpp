// Private folders and the peer's user: the two checks that keep other users off a cable.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socketlink/rendezvous.h"

namespace socketlink {
namespace {

// Climbs to the nearest existing ancestor and creates folders on the way back: with only /a
// present, /a/b/c makes b, then c.
bool MakeMissing(const std::filesystem::path& folder, std::string* why) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at the final path counts as present here and
  // PrepareFolder then refuses it as no folder.
  if (::lstat(folder.c_str(), &info) == 0) return true;
  if (errno != ENOENT) {
    *why = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  // The parent of "/" is "/" itself, so the comparison ends the recursion there.
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeMissing(folder.parent_path(), why)) {
    return false;
  }
  // EEXIST means another process made it in the meantime, which is fine.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  // The umask may have taken bits away; the owner needs all three.
  ::chmod(folder.c_str(), 0700);
  return true;
}

}  // namespace

bool PrepareFolder(const std::filesystem::path& folder, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  if (!MakeMissing(folder, why)) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    *why = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *why = folder.string() + " is not a folder";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    *why = folder.string() + " belongs to another user";
    return false;
  }
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050.
  if ((info.st_mode & 077) != 0) {
    *why = folder.string() + " is open to other users (mode must be 0700)";
    return false;
  }
  return true;
}

bool PeerIsSameUser(int fd) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  // The kernel records these credentials when the connection is made. Failing to get them counts
  // as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace socketlink
