// display-check: whether the display that Qt would open answers, before a program with windows is
// started on it. Qt ends a program that cannot reach its display with an abort and a page of text;
// the launchers ask here first and say it in one line.
//
// Exit 0: the display accepts a connection. Exit 1: there is none, or it does not answer; one line
// on standard error says which (without a final full stop, for the launcher to go on with).
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int kAnswerMilliseconds = 3000;  // a host that drops the connection must not hold the launcher

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects `fd` to `address` within the bound; 0 or the error.
int Connect(int fd, const sockaddr* address, socklen_t length) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd wait{fd, POLLOUT, 0};
  const int ready = ::poll(&wait, 1, kAnswerMilliseconds);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  return error;
}

// A local stream socket by path; `abstract` names it in the abstract namespace (Linux X servers
// listen there too). 0 or the error.
int ConnectLocal(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int error = Connect(fd, reinterpret_cast<const sockaddr*>(&address),
                            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size()));
  ::close(fd);
  return error;
}

int ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return EHOSTUNREACH;
  int error = ECONNREFUSED;
  for (const addrinfo* a = found; a && error != 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    error = Connect(fd, a->ai_addr, a->ai_addrlen);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return error;
}

std::string Reason(int error) {
  if (error == ENOENT) return "no server runs there";  // its socket is missing
  return std::strerror(error);
}

// The X display number of "[host]:n[.screen]", or nothing.
std::optional<int> DisplayNumber(const std::string& display, std::string& host) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return std::nullopt;
  host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(rest.c_str(), &end, 10);
  if (end == rest.c_str() || (*end != '\0' && *end != '.') || number < 0 || number > 59535) return std::nullopt;
  return static_cast<int>(number);
}

// Why the X display does not answer, or nothing when it does.
std::optional<std::string> CheckX11(const std::string& display) {
  std::string host;
  const std::optional<int> number = DisplayNumber(display, host);
  if (!number || host.ends_with(':')) return "DISPLAY=" + display + " is not a display name";
  int error = 0;
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(*number);
    error = ConnectLocal(socket, true);
    if (error != 0) error = ConnectLocal(socket, false);
  } else {
    error = ConnectTcp(host, 6000 + *number);
  }
  if (error == 0) return std::nullopt;
  return "the display " + display + " does not answer (" + Reason(error) + ")";
}

std::optional<std::string> CheckWayland(const std::string& name) {
  std::string path = name;
  if (!name.starts_with('/')) {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "WAYLAND_DISPLAY=" + name + " is set but XDG_RUNTIME_DIR, where it lives, is not";
    path = runtime + "/" + name;
  }
  const int error = ConnectLocal(path, false);
  if (error == 0) return std::nullopt;
  return "the Wayland display " + name + " does not answer (" + Reason(error) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    std::fputs("usage: display-check\nExit 0 when the display in DISPLAY (or WAYLAND_DISPLAY) accepts a connection,\n"
               "else 1 with the reason on standard error.\n",
               help ? stdout : stderr);
    return help ? 0 : 2;
  }
  const std::string x11 = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  std::optional<std::string> problem;
  if (!x11.empty()) {
    problem = CheckX11(x11);
  } else if (!wayland.empty()) {
    problem = CheckWayland(wayland);
  } else {
    problem = "there is no display (DISPLAY is not set)";
  }
  if (!problem) return 0;
  std::fprintf(stderr, "%s\n", problem->c_str());
  return 1;
}
