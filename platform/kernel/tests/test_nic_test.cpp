// The test NIC as a probe sees it: its packet filter and lookahead decide what is indicated and how,
// and what the PC sends comes out on its wire whole.
#include "kernel/ndis_probe.h"
#include "kernel/test_nic.h"
#include "kernel_testing.h"

namespace {

using kernel::ndis::NdisProbe;
using kernel::ndis::TestNic;
using kernel::testing::KernelTest;

// The address fills the first six bytes and every byte after it is 0x5A. `size` must be at least
// 6, or the copy runs past the end of the vector.
std::vector<UCHAR> Frame(std::array<UCHAR, 6> destination, std::size_t size) {
  std::vector<UCHAR> frame(size, 0x5A);
  std::copy(destination.begin(), destination.end(), frame.begin());
  return frame;
}

TEST_F(KernelTest, TestNicIndicatesWhatItsFilterLetsThroughWithItsLookahead) {
  struct Case {
    ULONG filter;
    std::array<UCHAR, 6> destination;
    bool indicated;
  };
  const std::array<UCHAR, 6> own{0x02, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const std::array<UCHAR, 6> other{0x02, 0x00, 0x5E, 0x00, 0x00, 0x02};
  const std::array<UCHAR, 6> broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::array<UCHAR, 6> multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  // Each filter bit admits only its own kind of destination: directed does not let a broadcast in,
  // and broadcast does not let a multicast in. With 0 even the NIC's own address is refused, while
  // promiscuous takes a frame meant for another station.
  const std::vector<Case> cases{
      {0, own, false},
      {NDIS_PACKET_TYPE_DIRECTED, own, true},
      {NDIS_PACKET_TYPE_DIRECTED, other, false},
      {NDIS_PACKET_TYPE_DIRECTED, broadcast, false},
      {NDIS_PACKET_TYPE_BROADCAST, broadcast, true},
      {NDIS_PACKET_TYPE_BROADCAST, multicast, false},
      {NDIS_PACKET_TYPE_MULTICAST, multicast, true},
      {NDIS_PACKET_TYPE_PROMISCUOUS, other, true},
  };
  auto nic = TestNic::Add();
  auto probe = NdisProbe::Bind(nic->adapter());
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.filter) + " to " + std::to_string(test.destination[5]));
    ASSERT_EQ(probe->setFilter(test.filter), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(nic->packetFilter(), test.filter);
    // Drops what the previous case indicated, so the count below can only be 0 or 1.
    probe->clear();
    EXPECT_EQ(nic->inject(Frame(test.destination, 100)), test.indicated);
    EXPECT_EQ(probe->frames().size(), test.indicated ? 1u : 0u);
  }

  ULONG lookahead = 20;
  EXPECT_EQ(nic->adapter().set(OID_GEN_CURRENT_LOOKAHEAD, &lookahead, sizeof lookahead).status, NDIS_STATUS_SUCCESS);
  probe->clear();
  probe->setReceiveMode(20, {7});
  const auto frame = Frame(own, 300);
  // The promiscuous filter of the last case is still set, so this frame is let through.
  ASSERT_TRUE(nic->inject(frame));
  ASSERT_EQ(probe->frames().size(), 1u);
  EXPECT_EQ(probe->frames()[0].lookaheadSize, 20u);
  // The 14-byte Ethernet header is not counted: 300 - 14 = 286. The lookahead covers 20 of those,
  // which leaves 266 to be transferred.
  EXPECT_EQ(probe->frames()[0].packetSize, 286u);
  EXPECT_EQ(probe->frames()[0].bytes, frame) << "header, lookahead and the transferred rest";

  ASSERT_EQ(probe->send(frame, {5, 14, 0}), NDIS_STATUS_SUCCESS);
  // Exactly one frame may appear on the wire, with all 300 bytes in order.
  EXPECT_EQ(nic->sent(), std::vector<std::vector<UCHAR>>{frame});
  probe->close();
}

}  // namespace
