// Attach protocol. Attaching holds the rendezvous' attach lock, so two ends attaching at once are
// ordered: the first finds the other end free and only listens, the second finds it taken and
// connects. An end's lock file is held (flock) while it is attached; the kernel drops it when the
// process dies, which is how a dead end becomes free. Its socket file stays behind and is replaced
// by the next end that takes the slot.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socketlink/rendezvous.h"

namespace socketlink {
namespace {

constexpr int kBacklog = 4;

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 64) return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

Fd OpenLockFile(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  return Fd(fd);
}

bool Flock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SocketAddress(const std::filesystem::path& path, sockaddr_un& address) {
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

std::filesystem::path SlotFile(const std::filesystem::path& folder, int end, const char* suffix) {
  return folder / ("end" + std::to_string(end) + suffix);
}

// True when some live process holds the other end's lock.
bool EndIsAttached(const std::filesystem::path& folder, int end) {
  Fd lock = OpenLockFile(SlotFile(folder, end, ".lock"));
  if (!lock) return false;
  if (Flock(lock.get(), LOCK_SH | LOCK_NB)) return false;  // closing lets it go again
  return errno == EWOULDBLOCK;
}

Fd ConnectTo(const std::filesystem::path& path) {
  sockaddr_un address;
  if (!SocketAddress(path, address)) return Fd();
  Fd stream(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!stream) return Fd();
  int result;
  do {
    result = ::connect(stream.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0 || !PeerIsSameUser(stream.get())) return Fd();
  return stream;
}

}  // namespace

std::unique_ptr<Rendezvous> Rendezvous::Attach(const std::filesystem::path& folder, std::string_view name,
                                               int end, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  if (!IsPlainName(name)) {
    *why = "not a rendezvous name: \"" + std::string(name) + "\"";
    return nullptr;
  }
  if (end != kAnyEnd && end != 0 && end != 1) {
    *why = "a rendezvous has ends 0 and 1 only";
    return nullptr;
  }
  if (!PrepareFolder(folder, why)) return nullptr;
  const std::filesystem::path place = folder / std::string(name);
  if (!PrepareFolder(place, why)) return nullptr;

  Fd attachLock = OpenLockFile(place / "attach.lock");
  if (!attachLock || !Flock(attachLock.get(), LOCK_EX)) {
    *why = place.string() + ": cannot take the attach lock: " + std::strerror(errno);
    return nullptr;
  }

  std::unique_ptr<Rendezvous> self(new Rendezvous());
  for (int candidate : {0, 1}) {
    if (end != kAnyEnd && candidate != end) continue;
    Fd lock = OpenLockFile(SlotFile(place, candidate, ".lock"));
    if (lock && Flock(lock.get(), LOCK_EX | LOCK_NB)) {
      self->end_ = candidate;
      self->slotLock_ = std::move(lock);
      break;
    }
  }
  if (!self->slotLock_) {
    *why = end == kAnyEnd ? "both ends of " + std::string(name) + " are attached"
                          : "end " + std::to_string(end) + " of " + std::string(name) + " is attached";
    return nullptr;
  }

  self->socketPath_ = SlotFile(place, self->end_, ".sock");
  sockaddr_un address;
  if (!SocketAddress(self->socketPath_, address)) {
    *why = self->socketPath_.string() + ": path too long for a socket";
    self->socketPath_.clear();
    return nullptr;
  }
  ::unlink(self->socketPath_.c_str());  // a dead end's socket, if any
  // Non-blocking, so Accept with nothing pending returns at once.
  self->listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!self->listener_ ||
      ::bind(self->listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(self->listener_.get(), kBacklog) != 0) {
    *why = self->socketPath_.string() + ": " + std::strerror(errno);
    return nullptr;
  }

  const int other = 1 - self->end_;
  if (EndIsAttached(place, other)) self->initial_ = ConnectTo(SlotFile(place, other, ".sock"));
  return self;
}

Rendezvous::~Rendezvous() {
  // Stop listening and remove the socket before the end is free for someone else.
  listener_.reset();
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

Fd Rendezvous::Accept() {
  int fd;
  do {
    // The accepted stream is blocking, like a connected one.
    fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  Fd stream(fd);
  if (!stream) return Fd();
  if (!PeerIsSameUser(stream.get())) return Fd();
  return stream;
}

}  // namespace socketlink
