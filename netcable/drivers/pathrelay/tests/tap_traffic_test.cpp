// Real traffic across the bridged segment: each PC's NIC wire is a TAP interface in a network
// namespace of the test's own, one address each in 10.77.0.0/24. The host's own stack in namespace A
// resolves B's address and pings it, and a datagram crosses byte for byte, over two bridges and the
// cable; with B's bridge unloaded nothing crosses. Needs root and /dev/net/tun; skips elsewhere.
#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "bridged_pcs_fixture.h"
#include "kernel/tap_namespace.h"

namespace pathrelay::testing {
namespace {

using kernel::ndis::TapNamespace;

constexpr const char* kAddressA = "10.77.0.1";
constexpr const char* kAddressB = "10.77.0.2";
constexpr uint16_t kPort = 7777;
constexpr auto kPatience = std::chrono::seconds(20);

sockaddr_in Ipv4(const char* address, uint16_t port = 0) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, address, &to.sin_addr);
  return to;
}

// The Internet checksum: the complement of the one's complement sum of big-endian 16-bit words.
// The first request below has the words 0800, 4E52 and 0001 and zeros otherwise; they add up to
// 5653, which gives A9AC.
uint16_t Checksum(const UCHAR* bytes, std::size_t size) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += bytes[i] << 8 | bytes[i + 1];
  // An odd last byte counts as the high half of a word padded with zero.
  if (size % 2) sum += bytes[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Sends echo requests to `address` every half second until one is answered; false past kPatience.
bool Ping(int socket, const char* address) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (uint16_t sequence = 1; std::chrono::steady_clock::now() < deadline; ++sequence) {
    // The checksum bytes must be zero while the sum is taken and are filled in afterwards, high
    // byte first. The fixed pair 4E 52 is the identifier by which replies are recognised.
    UCHAR request[64] = {ICMP_ECHO, 0, 0, 0, 0x4E, 0x52, static_cast<UCHAR>(sequence >> 8), static_cast<UCHAR>(sequence)};
    const uint16_t sum = Checksum(request, sizeof request);
    request[2] = sum >> 8;
    request[3] = sum & 0xFF;
    const sockaddr_in to = Ipv4(address);
    // A send error ends the attempt at once; just a missing answer is retried.
    if (sendto(socket, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) return false;
    pollfd wait{socket, POLLIN, 0};
    // A raw ICMP socket can also deliver messages that do not belong to this exchange, so reading
    // goes on until 500 ms pass without any, and then the next request is sent.
    while (poll(&wait, 1, 500) > 0) {
      UCHAR reply[1500];
      const ssize_t got = recv(socket, reply, sizeof reply, 0);
      // Raw IPv4 sockets deliver the IP header too. Its low nibble gives the length in 4-byte
      // words: 5 means that ICMP starts at byte 20, so at least 28 bytes are needed. The sequence
      // number is not compared, so a late answer to an earlier request counts.
      const std::size_t header = got > 0 ? (reply[0] & 0x0F) * 4u : 0;
      if (got >= static_cast<ssize_t>(header + 8) && reply[header] == ICMP_ECHOREPLY && reply[header + 4] == 0x4E &&
          reply[header + 5] == 0x52)
        return true;
    }
  }
  return false;
}

// Returns empty on a timeout, on an error and for an empty datagram alike. With 0 milliseconds it
// takes just what is already queued.
std::vector<UCHAR> Receive(int socket, int milliseconds) {
  pollfd wait{socket, POLLIN, 0};
  if (poll(&wait, 1, milliseconds) <= 0) return {};
  std::vector<UCHAR> datagram(2048);
  const ssize_t got = recv(socket, datagram.data(), datagram.size(), 0);
  datagram.resize(got > 0 ? got : 0);
  return datagram;
}

class TapTrafficTest : public BridgedPcsTest {
 protected:
  void SetUp() override {
    // Comes before the base SetUp, so a skipped test has built nothing, and TearDown can return at
    // once.
    if (const std::string why = TapNamespace::Unavailable(); !why.empty())
      GTEST_SKIP() << "real traffic is not tried here: " << why;
    BridgedPcsTest::SetUp();
    std::string why;
    namespaceA = TapNamespace::Make("tap0", {0x02, 0x00, 0x0A, 0x00, 0x00, 0x01}, kAddressA, 24, &why);
    ASSERT_TRUE(namespaceA) << why;
    namespaceB = TapNamespace::Make("tap0", {0x02, 0x00, 0x0B, 0x00, 0x00, 0x02}, kAddressB, 24, &why);
    ASSERT_TRUE(namespaceB) << why;
    nicA->attachTap(namespaceA->takeTap());
    nicB->attachTap(namespaceB->takeTap());
    // A socket belongs to the network namespace it was created in, so the sockets are opened
    // inside run(). After that the test's own thread can use them.
    ASSERT_TRUE(namespaceA->run([&] {
      icmp = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }));
    ASSERT_TRUE(namespaceB->run([&] {
      receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const sockaddr_in at = Ipv4(kAddressB, kPort);
      bind(receiver, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    }));
    // Checked out here because a failed ASSERT inside the lambda would leave just the lambda.
    ASSERT_GE(icmp, 0);
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (int socket : {icmp, sender, receiver})
      if (socket >= 0) close(socket);
    // Takes the NICs down, with the TAPs attached to them, before the namespaces are released.
    BridgedPcsTest::TearDown();
    namespaceA.reset();
    namespaceB.reset();
  }
  void send(const std::vector<UCHAR>& datagram) {
    const sockaddr_in to = Ipv4(kAddressB, kPort);
    ASSERT_EQ(sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }

  std::unique_ptr<TapNamespace> namespaceA;
  std::unique_ptr<TapNamespace> namespaceB;
  // -1 marks a socket not opened, so TearDown can run after a SetUp that stopped halfway.
  int icmp = -1;
  int sender = -1;
  int receiver = -1;
};

// The ping goes first for a second reason: it leaves B's address resolved in A's stack. The last
// datagram relies on that, since B cannot answer an address request once its bridge is gone.
TEST_F(TapTrafficTest, PingAndDatagramCrossTwoBridgesAndTheCable) {
  EXPECT_TRUE(Ping(icmp, kAddressB)) << "echo answered, B's address resolved across the bridges";
  std::vector<UCHAR> datagram(1200);
  // The bytes run 7, 38, 69 and so on and repeat after 256, so shifted or missing data would not
  // compare equal.
  for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<UCHAR>(i * 31 + 7);
  send(datagram);
  EXPECT_EQ(Receive(receiver, static_cast<int>(std::chrono::milliseconds(kPatience).count())), datagram);

  // Without B's bridge the datagram still reaches B's PC over the cable, and goes no further.
  {
    // Selects B's machine for the calls below; A's bridge stays loaded.
    win32::MachineScope scope(b->machine());
    ASSERT_EQ(kernel::UnloadDriver(kRouterModule), STATUS_SUCCESS);
    b->probe->clear();
    // The frame is addressed to B's TAP interface and not to the cable adapter, so the probe sees
    // it just in promiscuous mode.
    ASSERT_EQ(b->probe->setFilter(NDIS_PACKET_TYPE_PROMISCUOUS), NDIS_STATUS_SUCCESS);
  }
  // Turns the first byte from 07 into F8, so a late copy of the first datagram cannot pass for
  // this one.
  datagram[0] ^= 0xFF;
  send(datagram);
  ASSERT_TRUE(b->probe->waitUntil([&](const netbulk::testing::NdisProbe& probe) {
    // The payload sits behind the Ethernet, IP and UDP headers, so it is searched for within each
    // frame. 1200 bytes fit in one frame, unfragmented.
    for (const auto& frame : probe.frameBytes())
      if (std::search(frame.begin(), frame.end(), datagram.begin(), datagram.end()) != frame.end()) return true;
    return false;
  })) << "the datagram reached B's cable adapter";
  // No wait is needed, as the frame has already been seen at the adapter where B's bridge would
  // have taken it.
  EXPECT_TRUE(Receive(receiver, 0).empty()) << "and crossed no further";
}

}  // namespace
}  // namespace pathrelay::testing
