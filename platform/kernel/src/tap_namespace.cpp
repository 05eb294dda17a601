/*
 * Builds a private network namespace holding one configured TAP interface, so packets can be
 * exchanged with a real network stack without touching the host's own. Make does the setup on a
 * short-lived thread and keeps two descriptors, one for the namespace and one for the TAP. The
 * namespace descriptor lets run send later jobs into the same namespace, each on a thread of its
 * own. The TAP descriptor belongs to the object until takeTap hands it over.
 */
#include "kernel/tap_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

namespace kernel::ndis {
namespace {

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

ifreq Request(const std::string& interfaceName) {
  ifreq request{};
  // The zeroed request plus the limit of IFNAMSIZ - 1 keeps the name terminated; a longer name is
  // cut.
  std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
  return request;
}

void SetIpv4(const in_addr& address, sockaddr& field) {
  sockaddr_in ipv4{};
  ipv4.sin_family = AF_INET;
  ipv4.sin_addr = address;
  std::memcpy(&field, &ipv4, sizeof ipv4);
}

// On the namespace's own thread: the TAP interface, its addresses and its link.
std::string MakeInterface(int tap, const std::string& name, const MacAddress& address, const std::string& ipv4,
                          int prefixLength) {
  ifreq request = Request(name);
  // IFF_NO_PI leaves out the packet information prefix, so each read or write on the descriptor is
  // a bare Ethernet frame.
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  if (::ioctl(tap, TUNSETIFF, &request) != 0) return Failed("TUNSETIFF");
  in_addr host{};
  if (::inet_pton(AF_INET, ipv4.c_str(), &host) != 1 || prefixLength < 0 || prefixLength > 32)
    return "not an IPv4 address: " + ipv4 + "/" + std::to_string(prefixLength);
  in_addr mask{};
  // A prefix of 24 gives ~0u << 8, or 255.255.255.0. Zero is handled apart because shifting a
  // 32-bit value by 32 is undefined.
  mask.s_addr = htonl(prefixLength == 0 ? 0 : ~0u << (32 - prefixLength));
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return Failed("socket");
  std::string error;
  ifreq hardware = Request(name);
  hardware.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  std::memcpy(hardware.ifr_hwaddr.sa_data, address.data(), address.size());
  ifreq addressRequest = Request(name);
  SetIpv4(host, addressRequest.ifr_addr);
  ifreq maskRequest = Request(name);
  SetIpv4(mask, maskRequest.ifr_netmask);
  ifreq flags = Request(name);
  // The first failure ends the chain, and its text is built before close can disturb errno. The
  // address precedes the mask because Linux gives a new address a default mask, which the next
  // request replaces. Flags are read first so that raising the link keeps those already set.
  if (::ioctl(control, SIOCSIFHWADDR, &hardware) != 0)
    error = Failed("SIOCSIFHWADDR");
  else if (::ioctl(control, SIOCSIFADDR, &addressRequest) != 0)
    error = Failed("SIOCSIFADDR");
  else if (::ioctl(control, SIOCSIFNETMASK, &maskRequest) != 0)
    error = Failed("SIOCSIFNETMASK");
  else if (::ioctl(control, SIOCGIFFLAGS, &flags) != 0)
    error = Failed("SIOCGIFFLAGS");
  else if (flags.ifr_flags |= IFF_UP | IFF_RUNNING; ::ioctl(control, SIOCSIFFLAGS, &flags) != 0)
    error = Failed("SIOCSIFFLAGS");
  ::close(control);
  // Best effort: without IPv6 the interface sends no solicitations of its own onto the wire.
  std::ofstream("/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6") << "1\n";
  return error;
}

}  // namespace

std::string TapNamespace::Unavailable() {
  if (::geteuid() != 0) return "it needs root to make a network namespace and a TAP interface";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "there is no usable /dev/net/tun";
  return "";
}

std::unique_ptr<TapNamespace> TapNamespace::Make(const std::string& interfaceName, const MacAddress& address,
                                                 const std::string& ipv4, int prefixLength, std::string* why) {
  std::unique_ptr<TapNamespace> made(new TapNamespace());
  std::string error = Unavailable();
  if (error.empty()) {
    // unshare changes only the calling thread's namespace, so a throwaway thread spares the
    // caller. The immediate join makes the captures by reference valid.
    std::thread([&] {
      if (::unshare(CLONE_NEWNET) != 0) {
        error = Failed("unshare(CLONE_NEWNET)");
        return;
      }
      // The open descriptor keeps the namespace alive after this thread ends. The path must name
      // the thread, since the rest of the process is still in the old namespace.
      made->namespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      made->tap_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
      if (made->namespace_ < 0 || made->tap_ < 0) {
        error = Failed("open");
        return;
      }
      error = MakeInterface(made->tap_, interfaceName, address, ipv4, prefixLength);
    }).join();
  }
  if (error.empty()) return made;
  if (why) *why = error;
  // Destroying made closes whichever descriptors were opened before the failure.
  return nullptr;
}

TapNamespace::~TapNamespace() {
  if (tap_ >= 0) ::close(tap_);
  if (namespace_ >= 0) ::close(namespace_);
}

// Leaves -1 behind, so the destructor skips the descriptor and the caller must close it.
int TapNamespace::takeTap() { return std::exchange(tap_, -1); }

// Blocks until job is done; false means the namespace could not be entered and job did not run. An
// exception must not escape job, because it would leave a thread function and end the process.
bool TapNamespace::run(const std::function<void()>& job) const {
  bool entered = false;
  std::thread([&] {
    entered = ::setns(namespace_, CLONE_NEWNET) == 0;
    if (entered) job();
  }).join();
  return entered;
}

}  // namespace kernel::ndis
