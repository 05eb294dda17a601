// HHBTransferData against the frame being indicated: offsets and lengths inside, across and past the
// frame, wrap-around, and chains of one and three buffers.
#include <numeric>

#include "hhb_adapter.h"
#include "kernel_testing.h"

namespace netbulk::testing {
namespace {

class TransferDataTest : public kernel::testing::KernelTest {
 protected:
  void SetUp() override {
    std::iota(frame.begin(), frame.end(), UCHAR{0});
    unit.CurrentFrame = frame.data();
    unit.CurrentFrameLength = static_cast<ULONG>(frame.size());
    NDIS_STATUS status;
    NdisAllocatePacketPool(&status, &packets, 4, 0);
    NdisAllocateBufferPool(&status, &buffers, 8);
  }
  void TearDown() override {
    NdisFreeBufferPool(buffers);
    NdisFreePacketPool(packets);
  }

  std::array<UCHAR, 100> frame{};  // L = 100: 14 bytes of header, 86 after it
  UsbUnit unit{};
  NDIS_HANDLE packets = nullptr;
  NDIS_HANDLE buffers = nullptr;
};

TEST_F(TransferDataTest, CopiesWhatLiesInsideTheFrameIntoTheChain) {
  struct Case {
    UINT offset;
    UINT bytes;
    std::vector<UINT> chain;
    NDIS_STATUS status;
    UINT transferred;
  };
  const std::vector<Case> cases{
      {0, 86, {86}, NDIS_STATUS_SUCCESS, 86},             // all of it
      {10, 20, {5, 5, 100}, NDIS_STATUS_SUCCESS, 20},     // inside, across three buffers
      {80, 20, {100}, NDIS_STATUS_SUCCESS, 6},            // across the end: only what is there
      {86, 5, {100}, NDIS_STATUS_SUCCESS, 0},             // starting at the end
      {90, 5, {100}, NDIS_STATUS_FAILURE, 0},             // past the end
      {0xFFFFFFF0u, 0x20, {100}, NDIS_STATUS_FAILURE, 0},  // an offset that would wrap
      {0, 0xFFFFFFFFu, {3, 4, 100}, NDIS_STATUS_SUCCESS, 86},
      {0, 86, {4}, NDIS_STATUS_SUCCESS, 4},  // the chain ends first
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.offset) + "+" + std::to_string(test.bytes));
    PNDIS_PACKET packet = nullptr;
    NDIS_STATUS status;
    NdisAllocatePacket(&status, &packet, packets);
    std::vector<std::vector<UCHAR>> areas;
    for (UINT size : test.chain) areas.emplace_back(size, 0xEE);
    for (auto& area : areas) {
      PNDIS_BUFFER buffer = nullptr;
      NdisAllocateBuffer(&status, &buffer, buffers, area.data(), static_cast<UINT>(area.size()));
      NdisChainBufferAtBack(packet, buffer);
    }
    UINT transferred = 0xAAAA;
    EXPECT_EQ(HHBTransferData(packet, &transferred, nullptr, &unit, test.offset, test.bytes), test.status);
    EXPECT_EQ(transferred, test.transferred);
    std::vector<UCHAR> copied;
    for (const auto& area : areas) copied.insert(copied.end(), area.begin(), area.end());
    for (UINT i = 0; i < test.transferred; ++i) EXPECT_EQ(copied[i], frame[14 + test.offset + i]) << i;
    for (std::size_t i = test.transferred; i < copied.size(); ++i) EXPECT_EQ(copied[i], 0xEE) << "past the copy";
    for (PNDIS_BUFFER buffer = nullptr;;) {
      NdisUnchainBufferAtFront(packet, &buffer);
      if (!buffer) break;
      NdisFreeBuffer(buffer);
    }
    NdisFreePacket(packet);
  }
}

TEST_F(TransferDataTest, IsRefusedOutsideAnIndication) {
  unit.CurrentFrame = nullptr;
  PNDIS_PACKET packet = nullptr;
  NDIS_STATUS status;
  NdisAllocatePacket(&status, &packet, packets);
  UINT transferred = 1;
  EXPECT_EQ(HHBTransferData(packet, &transferred, nullptr, &unit, 0, 10), NDIS_STATUS_FAILURE);
  EXPECT_EQ(transferred, 0u);
  NdisFreePacket(packet);
}

}  // namespace
}  // namespace netbulk::testing
