// Packet pools that hand out no more than they hold, partial buffers, chaining at the front, and
// copies between packets of any buffer split.
#include <numeric>

#include "kernel/ndis_protocol.h"
#include "kernel_testing.h"

namespace {

using kernel::testing::KernelTest;

// A fresh pair of pools serves each test. Packet lays one byte vector out over several chained
// buffers, and Free takes such a packet apart again, so a test can vary the split without
// repeating the chaining.
class NdisPacketCopiesTest : public KernelTest {
 protected:
  void SetUp() override {
    NDIS_STATUS status;
    // Two descriptors are just enough: the copy test holds a source and a target at once, and the
    // exhaustion test needs the third request to be refused.
    NdisAllocatePacketPool(&status, &packets, 2, 16);
    // The count given here is no ceiling for these tests: splits {3, 0, 10} and {7, 1} have five
    // buffers out together.
    NdisAllocateBufferPool(&status, &buffers, 1);
  }
  void TearDown() override {
    NdisFreeBufferPool(buffers);
    NdisFreePacketPool(packets);
  }
  // A packet over `bytes` in buffers of `split` sizes (the last takes the rest).
  PNDIS_PACKET Packet(std::vector<UCHAR>& bytes, const std::vector<UINT>& split) {
    NDIS_STATUS status;
    PNDIS_PACKET packet = nullptr;
    NdisAllocatePacket(&status, &packet, packets);
    UINT offset = 0;
    for (std::size_t i = 0; i < split.size(); ++i) {
      // The last entry of `split` only marks that a buffer exists; its value is ignored. Over 40
      // bytes, {7, 1} gives buffers of 7 and 33, and {3, 0, 10} gives 3, 0 and 37. An empty
      // `split` gives a packet with no buffers.
      const UINT size = i + 1 == split.size() ? static_cast<UINT>(bytes.size()) - offset : split[i];
      PNDIS_BUFFER buffer = nullptr;
      NdisAllocateBuffer(&status, &buffer, buffers, bytes.data() + offset, size);
      NdisChainBufferAtBack(packet, buffer);
      offset += size;
    }
    return packet;
  }
  static void Free(PNDIS_PACKET packet) {
    // Buffers come off the front until the chain yields null. They go back before the packet,
    // whose chain is the way to reach them.
    for (PNDIS_BUFFER buffer = nullptr;;) {
      NdisUnchainBufferAtFront(packet, &buffer);
      if (!buffer) break;
      NdisFreeBuffer(buffer);
    }
    NdisFreePacket(packet);
  }

  NDIS_HANDLE packets = nullptr;
  NDIS_HANDLE buffers = nullptr;
};

TEST_F(NdisPacketCopiesTest, APacketPoolHandsOutNoMoreThanItHolds) {
  NDIS_STATUS status;
  PNDIS_PACKET first, second, third;
  NdisAllocatePacket(&status, &first, packets);
  NdisAllocatePacket(&status, &second, packets);
  EXPECT_EQ(NdisPacketPoolUsage(packets), 2u);
  NdisAllocatePacket(&status, &third, packets);
  EXPECT_EQ(status, NDIS_STATUS_RESOURCES);
  // `third` was left unset, so a null here has to come from the refused call itself.
  EXPECT_EQ(third, nullptr);
  NdisFreePacket(first);
  // One returned descriptor is enough for the next request to succeed.
  NdisAllocatePacket(&status, &third, packets);
  EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
  NdisFreePacket(second);
  NdisFreePacket(third);
  EXPECT_EQ(NdisPacketPoolUsage(packets), 0u);
}

TEST_F(NdisPacketCopiesTest, PartialBuffersDescribeOnlyWhatLiesInside) {
  struct Case {
    UINT offset;
    UINT length;
    NDIS_STATUS status;
  };
  // A part may end exactly at the edge (4 + 6 = 10) or be empty there (10 + 0), but may not start
  // past it (11 + 0). The last case wraps in 32 bits: 1 + 0xFFFFFFFF is 0, so a bounds check on
  // the plain sum would let it through.
  const std::vector<Case> cases{{0, 10, NDIS_STATUS_SUCCESS}, {4, 6, NDIS_STATUS_SUCCESS}, {10, 0, NDIS_STATUS_SUCCESS},
                                {4, 7, NDIS_STATUS_FAILURE},  {11, 0, NDIS_STATUS_FAILURE}, {1, 0xFFFFFFFFu, NDIS_STATUS_FAILURE}};
  std::vector<UCHAR> bytes(10);
  std::iota(bytes.begin(), bytes.end(), UCHAR{0});
  NDIS_STATUS status;
  PNDIS_BUFFER whole = nullptr;
  NdisAllocateBuffer(&status, &whole, buffers, bytes.data(), 10);
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.offset) + "+" + std::to_string(test.length));
    PNDIS_BUFFER part = nullptr;
    NdisCopyBuffer(&status, &part, buffers, whole, test.offset, test.length);
    EXPECT_EQ(status, test.status);
    if (status != NDIS_STATUS_SUCCESS) {
      EXPECT_EQ(part, nullptr);
      continue;
    }
    PVOID address;
    UINT length;
    NdisQueryBuffer(part, &address, &length);
    // The part points into the same memory as the whole buffer; no bytes are duplicated.
    EXPECT_EQ(address, bytes.data() + test.offset);
    EXPECT_EQ(length, test.length);
    NdisFreeBuffer(part);
  }
  PNDIS_PACKET packet = nullptr;
  NdisAllocatePacket(&status, &packet, packets);
  PNDIS_BUFFER front = nullptr;
  NdisCopyBuffer(&status, &front, buffers, whole, 0, 4);
  // The chain takes over both buffers, so Free at the end releases `whole` as well as `front`.
  NdisChainBufferAtBack(packet, whole);
  NdisChainBufferAtFront(packet, front);
  UINT count = 0, total = 0;
  PNDIS_BUFFER first = nullptr;
  NdisQueryPacket(packet, &count, nullptr, &first, &total);
  EXPECT_EQ(count, 2u);
  // Lengths are added per buffer, 4 + 10, although both describe the same first four bytes.
  EXPECT_EQ(total, 14u);
  EXPECT_EQ(first, front);
  Free(packet);
}

TEST_F(NdisPacketCopiesTest, CopiesBetweenPacketsFollowBothChains) {
  struct Case {
    std::vector<UINT> from;
    std::vector<UINT> to;
    UINT toOffset;
    UINT bytes;
    UINT fromOffset;
    UINT copied;
  };
  // The count copied is the least of what was asked, what the source has after its offset and what
  // the target has after its own. Target offset 6 leaves 34, source offset 12 leaves 28, source
  // offset 30 leaves 10, and target offset 41 lies past the end and leaves 0. Empty buffers in a
  // chain are stepped over.
  const std::vector<Case> cases{
      {{40}, {40}, 0, 40, 0, 40},           {{3, 0, 10}, {7, 1}, 0, 40, 0, 40},  {{40}, {5, 5}, 6, 40, 0, 34},
      {{10, 30}, {40}, 0, 100, 12, 28},     {{40}, {40}, 0, 0, 0, 0},            {{40}, {40}, 41, 10, 0, 0},
      {{1, 1, 1}, {2, 2}, 3, 20, 30, 10},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.toOffset) + " " + std::to_string(test.fromOffset));
    // The source holds 1 to 40, so 0xEE can't be mistaken for a copied byte.
    std::vector<UCHAR> source(40), target(40, 0xEE);
    std::iota(source.begin(), source.end(), UCHAR{1});
    PNDIS_PACKET from = Packet(source, test.from);
    PNDIS_PACKET to = Packet(target, test.to);
    // Starting at 99 shows that the count is written even when nothing is copied.
    UINT copied = 99;
    NdisCopyFromPacketToPacket(to, test.toOffset, test.bytes, from, test.fromOffset, &copied);
    EXPECT_EQ(copied, test.copied);
    for (UINT i = 0; i < 40; ++i) {
      // Bytes outside the written range are checked too, which catches a copy that runs past its
      // end or starts early.
      const bool written = i >= test.toOffset && i < test.toOffset + copied;
      EXPECT_EQ(target[i], written ? source[test.fromOffset + i - test.toOffset] : 0xEE) << i;
    }
    Free(from);
    Free(to);
  }
}

}  // namespace
