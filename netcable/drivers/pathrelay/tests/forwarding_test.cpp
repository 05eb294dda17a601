// Forwarding between test NICs: what floods and what goes to one port, byte for byte, whether the
// NIC transfers at once or later; the packet a flood sends; frames from the wire that cannot be
// copied whole are dropped without a trace.
#include "router_fixture.h"

namespace pathrelay::testing {
namespace {

using kernel::ndis::Completion;

class RouterForwardingTest : public RouterTest {
 protected:
  // BindingOf gives null for an adapter the bridge is not bound to, so call this just for bound
  // NICs. A result of 0 means that each packet taken from the binding's pool has come back.
  UINT packetsOut(TestNic& nic) { return NdisPacketPoolUsage(BindingOf(nic.adapter())->PacketPool); }
};

// The cases run twice, with the transfers of the receiving NIC immediate and then pending, against
// one loaded bridge. Its station table fills up across the cases, so each case needs station
// numbers of its own.
TEST_F(RouterForwardingTest, GroupAndLocalDestinationsFloodAndLearnedOnesGoToTheirPortOnly) {
  struct Case {
    const char* what;
    std::size_t ports;
    // Numbers relative to the case's base, as are `source` and the last byte of a Station
    // destination.
    std::vector<std::pair<unsigned, std::size_t>> learned;  // station, NIC
    std::size_t from;
    Address destination;
    unsigned source;
    // NIC indexes. The receiving NIC is left out in each case, since a frame must not return to
    // the wire it came from.
    std::set<std::size_t> reached;
  };
  const Address multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const std::vector<Case> cases{
      {"broadcast, two ports", 2, {}, 0, kBroadcast, 1, {1}},
      {"broadcast, three ports", 3, {}, 0, kBroadcast, 1, {1, 2}},
      {"multicast, three ports", 3, {}, 1, multicast, 1, {0, 2}},
      {"locally administered unicast", 3, {}, 0, kLocalStation, 1, {1, 2}},
      {"unknown unicast", 3, {}, 0, Station(9), 1, {}},
      {"unicast to a station learned on C", 3, {{9, 2}}, 0, Station(9), 1, {2}},
      {"unicast to a station on the receiving port", 3, {{9, 0}}, 0, Station(9), 1, {}},
      {"a station first seen on A sending from B", 3, {{1, 0}}, 1, kBroadcast, 1, {}},
  };
  loadRouter();
  for (int i = 0; i < 3; ++i) addNic();
  for (Completion transfers : {Completion::Immediate, Completion::Pend}) {
    for (std::size_t index = 0; index < cases.size(); ++index) {
      const Case& test = cases[index];
      SCOPED_TRACE(std::string(test.what) + (transfers == Completion::Pend ? ", transfers pend" : ""));
      nics[test.from]->setTransfers(transfers);
      // Each case on its own stations; the third NIC is bound only where the case has three ports.
      const unsigned base = 100 * (index + 1) + (transfers == Completion::Pend ? 5000 : 0);
      // Group addresses and the local one pass unchanged; any other address is moved to the case's
      // range by its last byte. In the pending run of "unknown unicast" (index 4) the base is
      // 5500, so Station(9) becomes Station(5509). This has to agree with the numbers given to
      // learn() below.
      auto station = [&](const Address& address) {
        return address == kBroadcast || address == kLocalStation || address == multicast
                   ? address
                   : Station(base + address[5]);
      };
      if (test.ports == 2) {
        ASSERT_TRUE(kernel::ndis::UnbindProtocol(nics[2]->adapter(), kRouterProtocolName));
      }
      // Learning comes after the unbind and before the frame under test. Its own frames do not
      // count, because forward() clears what was sent.
      for (auto [learned, on] : test.learned) learn(base + learned, on);
      // Even cases use 60 bytes, odd ones 1514, a full Ethernet frame without its check sequence.
      const std::size_t size = index % 2 ? 1514 : 60;
      EXPECT_EQ(forward(test.from, Frame(station(test.destination), Station(base + test.source), size, UCHAR(index))),
                test.reached);
      // Runs after three-port cases too, where the NIC is still bound and the call must succeed
      // all the same. It has to precede the pool check, which needs a binding on each NIC.
      ASSERT_TRUE(kernel::ndis::BindProtocol(nics[2]->adapter(), kRouterProtocolName));
      nics[test.from]->setTransfers(Completion::Immediate);
      for (auto& nic : nics) EXPECT_EQ(packetsOut(*nic), 0u);
    }
  }
}

// Held sends make the difference visible: a packet stays out of A's pool until the NIC it was sent
// on completes it.
TEST_F(RouterForwardingTest, AFloodToOneOtherPortSendsTheReceivedPacketAndCopiesForMore) {
  loadRouter();
  TestNic& a = addNic();
  TestNic& b = addNic();
  b.setSends(Completion::Pend);
  a.inject(Frame(kBroadcast, Station(1), 100));
  EXPECT_EQ(b.heldSends(), 1u);
  EXPECT_EQ(packetsOut(a), 1u) << "the received packet itself is out";
  b.completeHeldSends();
  EXPECT_EQ(packetsOut(a), 0u);

  // With a second destination the count tells copies from the original: 2 is one copy for each
  // port, while 3 would mean that the received packet was still out as well.
  TestNic& c = addNic();
  c.setSends(Completion::Pend);
  a.inject(Frame(kBroadcast, Station(1), 100));
  EXPECT_EQ(b.heldSends(), 1u);
  EXPECT_EQ(c.heldSends(), 1u);
  EXPECT_EQ(packetsOut(a), 2u) << "two copies out, the received packet back";
  b.completeHeldSends();
  c.completeHeldSends();
  EXPECT_EQ(packetsOut(a), 0u);
}

// One pair of NICs serves all the cases, so a packet lost in one of them would show in the pool
// counts after it.
TEST_F(RouterForwardingTest, FramesThatCannotBeCopiedWholeAreDropped) {
  struct Case {
    const char* what;
    std::size_t size;
    // How many bytes of the frame are indicated as its header. Anything but 14 is refused, even
    // when the frame itself has a good size.
    UINT headerSize;
    std::size_t failedTransfers;
    UINT shortBy;
    bool forwarded;
  };
  // Sizes include the 14-byte header: 1520 leaves 1506 bytes to copy and passes, 1521 leaves 1507
  // and is dropped. At 14 nothing is left to copy, yet the frame is still forwarded.
  const std::vector<Case> cases{
      {"the largest copy", 1520, 14, 0, 0, true},
      {"one byte past the copy area", 1521, 14, 0, 0, false},
      {"far past it", 9000, 14, 0, 0, false},
      {"a short header", 60, 13, 0, 0, false},
      {"a long header", 60, 16, 0, 0, false},
      {"a failed transfer", 60, 14, 1, 0, false},
      {"a transfer one byte short", 60, 14, 0, 1, false},
      {"an empty frame past its header", 14, 14, 0, 0, true},
  };
  loadRouter();
  TestNic& a = addNic();
  TestNic& b = addNic();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    b.clearSent();
    a.failTransfers(test.failedTransfers);
    // At most one transfer is shortened, by `shortBy` bytes; cases without it pass 0, 0.
    a.shortenTransfers(test.shortBy ? 1 : 0, test.shortBy);
    const auto frame = Frame(kBroadcast, Station(1), test.size);
    a.inject(frame, test.headerSize);
    EXPECT_EQ(b.sent(), test.forwarded ? std::vector<std::vector<UCHAR>>{frame} : std::vector<std::vector<UCHAR>>{});
    EXPECT_EQ(packetsOut(a), 0u) << "nothing kept";
  }
  b.clearSent();
  a.inject(Frame(kBroadcast, Station(1), 60));
  EXPECT_EQ(b.sentCount(), 1u) << "frames flow on";
}

}  // namespace
}  // namespace pathrelay::testing
