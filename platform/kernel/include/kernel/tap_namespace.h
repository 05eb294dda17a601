// A network namespace of a test's own holding one TAP interface, the wire of a test NIC
// (kernel/test_nic.h) that real host traffic crosses. The namespace is made on a thread of its own,
// so nothing outside the test is touched; it lives while its TAP descriptor, its own descriptor or a
// socket made inside it is open. Needs root and /dev/net/tun.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kernel/test_nic.h"

namespace kernel::ndis {

class TapNamespace {
 public:
  // Why a TAP namespace cannot be made here ("" when it can).
  static std::string Unavailable();
  // Makes the namespace and in it the TAP interface `interfaceName` with the station address
  // `address` and the IPv4 address `ipv4`/`prefixLength`, up; nullptr with `why` set on failure.
  static std::unique_ptr<TapNamespace> Make(const std::string& interfaceName, const MacAddress& address,
                                            const std::string& ipv4, int prefixLength, std::string* why);
  ~TapNamespace();
  TapNamespace(const TapNamespace&) = delete;
  TapNamespace& operator=(const TapNamespace&) = delete;

  // Hands over the TAP's descriptor (for TestNic::attachTap); -1 once taken.
  int takeTap();
  // Runs `job` on a thread inside the namespace and waits for it (sockets made there stay in it);
  // false when the thread could not enter it.
  bool run(const std::function<void()>& job) const;

 private:
  TapNamespace() = default;
  int namespace_ = -1;
  int tap_ = -1;
};

}  // namespace kernel::ndis
