// The edge's data path against a small miniport that keeps what it is sent: buffer chains, send
// completions (once, and before the halt), the filter OR of the bindings, and NdisTransferData only
// inside an indication.
#include "kernel/kernel.h"
#include "kernel/ndis.h"
#include "kernel/ndis_probe.h"
#include "kernel_testing.h"

namespace {

using kernel::ndis::Adapter;
using kernel::ndis::NdisProbe;
using kernel::testing::KernelTest;
using kernel::testing::ViolationRecorder;

constexpr const char* kDriverKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{Net}\\0000";

// State of the loaded driver, renewed with each load, so every test starts at `count` 0. There are
// eight slots and `KeepSend` does not test the index, so keep a test to eight sends per load.
struct KeepingMiniport {
  NDIS_HANDLE handle;
  PNDIS_PACKET kept[8];
  int count;
  ULONG filter;
  UINT transferOffset;
};
kernel::DriverGlobal<KeepingMiniport> Keeping{"KEEPMP.SYS"};

NDIS_STATUS KeepInitialize(PNDIS_STATUS, PUINT selected, PNDIS_MEDIUM, UINT, NDIS_HANDLE handle, NDIS_HANDLE) {
  *selected = 0;
  Keeping->handle = handle;
  // The handle is also passed as the miniport's own context, since all its state is in `Keeping`.
  // Deserialised mode lets it keep packets and complete them later.
  NdisMSetAttributesEx(handle, handle, 0, NDIS_ATTRIBUTE_DESERIALIZE, NdisInterfaceInternal);
  return NDIS_STATUS_SUCCESS;
}
void KeepHalt(NDIS_HANDLE) {}
NDIS_STATUS KeepQuery(NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG, PULONG) { return NDIS_STATUS_INVALID_OID; }
NDIS_STATUS KeepSet(NDIS_HANDLE, NDIS_OID oid, PVOID buffer, ULONG, PULONG read, PULONG) {
  // Stores the value as the edge hands it down, so a test can compare it with the filters set on
  // the bindings.
  if (oid == OID_GEN_CURRENT_PACKET_FILTER) Keeping->filter = *static_cast<ULONG*>(buffer);
  *read = 4;
  return NDIS_STATUS_SUCCESS;
}
NDIS_STATUS KeepReset(PBOOLEAN, NDIS_HANDLE) { return NDIS_STATUS_SUCCESS; }
// Pending means the miniport holds the packet until `Complete` gives it back by its index, which
// is the order of sending from 0.
NDIS_STATUS KeepSend(NDIS_HANDLE, PNDIS_PACKET packet, UINT) {
  Keeping->kept[Keeping->count++] = packet;
  return NDIS_STATUS_PENDING;
}
// Moves no bytes: it notes the offset and reports the destination packet's whole length as
// transferred. A test's byte count therefore shows how large a packet the receiver supplied.
NDIS_STATUS KeepTransfer(PNDIS_PACKET packet, PUINT transferred, NDIS_HANDLE, NDIS_HANDLE, UINT offset, UINT) {
  Keeping->transferOffset = offset;
  NdisQueryPacket(packet, nullptr, nullptr, nullptr, transferred);
  return NDIS_STATUS_SUCCESS;
}

NTSTATUS KeepEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NDIS_HANDLE wrapper;
  NdisMInitializeWrapper(&wrapper, driver, registryPath, nullptr);
  NDIS_MINIPORT_CHARACTERISTICS characteristics{};
  characteristics.MajorNdisVersion = 5;
  characteristics.InitializeHandler = KeepInitialize;
  characteristics.HaltHandler = KeepHalt;
  characteristics.QueryInformationHandler = KeepQuery;
  characteristics.SetInformationHandler = KeepSet;
  characteristics.ResetHandler = KeepReset;
  characteristics.SendHandler = KeepSend;
  characteristics.TransferDataHandler = KeepTransfer;
  // The registration status becomes the entry's result, so a refused registration fails the load
  // in `SetUp`.
  return NdisMRegisterMiniport(wrapper, &characteristics, sizeof characteristics);
}

class NdisDataEdgeTest : public KernelTest {
 protected:
  static void SetUpTestSuite() { kernel::AddDriverImage({"KEEPMP.SYS", KeepEntry, {}, {}}); }
  void SetUp() override {
    ASSERT_EQ(kernel::LoadDriver("KEEPMP.SYS", "keepmp"), STATUS_SUCCESS);
    // `Add` finds the miniport by the service name given to `LoadDriver`, so the load must come
    // first. The probe is bound last, to an adapter that already runs.
    adapter = Adapter::Add({"keepmp", kDriverKey});
    ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
    probe = NdisProbe::Bind(*adapter);
  }
  void TearDown() override {
    // The adapter goes while the probe is still bound; both are finished before the driver is
    // unloaded.
    adapter->remove();
    probe->close();
    EXPECT_EQ(kernel::UnloadDriver("KEEPMP.SYS"), STATUS_SUCCESS);
  }
  // Raises to DISPATCH_LEVEL around the call, the level at which a miniport's deferred work would
  // report a completion, and restores the old level afterwards.
  static void Complete(int index, NDIS_STATUS status) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    NdisMSendComplete(Keeping->handle, Keeping->kept[index], status);
    KeLowerIrql(old);
  }

  std::shared_ptr<Adapter> adapter;
  std::shared_ptr<NdisProbe> probe;
};

TEST_F(NdisDataEdgeTest, APacketShowsItsChainAsSent) {
  const std::vector<UCHAR> frame{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Lengths for splitting the ten bytes: 3, then an empty buffer, then 4. The last buffer also
  // takes what is left over, 10 - 3 - 0 = 7, as the sizes below show.
  ASSERT_EQ(probe->send(frame, {3, 0, 4}), NDIS_STATUS_PENDING);
  UINT physical = 0, buffers = 0, total = 0;
  PNDIS_BUFFER buffer = nullptr;
  NdisQueryPacket(Keeping->kept[0], &physical, &buffers, &buffer, &total);
  EXPECT_EQ(physical, 3u);
  EXPECT_EQ(buffers, 3u);
  EXPECT_EQ(total, 10u);
  std::vector<UCHAR> bytes;
  std::vector<UINT> sizes;
  // `NdisGetNextBuffer` replaces `buffer` with its successor, null after the last. The empty
  // buffer adds a size of 0 and no bytes.
  for (; buffer; NdisGetNextBuffer(buffer, &buffer)) {
    PVOID address = nullptr;
    UINT length = 0;
    NdisQueryBufferSafe(buffer, &address, &length, NormalPagePriority);
    sizes.push_back(length);
    bytes.insert(bytes.end(), static_cast<UCHAR*>(address), static_cast<UCHAR*>(address) + length);
  }
  EXPECT_EQ(sizes, (std::vector<UINT>{3, 0, 7}));
  EXPECT_EQ(bytes, frame);
  Complete(0, NDIS_STATUS_SUCCESS);
  ASSERT_EQ(probe->completions().size(), 1u);
  EXPECT_EQ(probe->completions()[0].status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(adapter->pendingSends(), 0u);
}

TEST_F(NdisDataEdgeTest, APacketCompletedTwiceOrNeverIsAViolation) {
  ViolationRecorder violations;
  ASSERT_EQ(probe->send({1, 2, 3}), NDIS_STATUS_PENDING);
  ASSERT_EQ(probe->send({4, 5, 6}), NDIS_STATUS_PENDING);
  Complete(0, NDIS_STATUS_SUCCESS);
  // The first completion already took packet 0 off the pending list, so this one is reported and
  // must not reach the probe's packet again.
  Complete(0, NDIS_STATUS_SUCCESS);
  ASSERT_EQ(violations.texts().size(), 1u);
  EXPECT_NE(violations.texts()[0].find("not pending"), std::string::npos);
  // Halting with packet 1 still outstanding adds the second report; sends after it are turned away
  // without reaching the miniport.
  adapter->halt();  // the second packet is never completed
  ASSERT_EQ(violations.texts().size(), 2u);
  EXPECT_NE(violations.texts()[1].find("never completed"), std::string::npos);
  EXPECT_EQ(probe->send({7}), NDIS_STATUS_ADAPTER_NOT_READY);
}

TEST_F(NdisDataEdgeTest, TheAdapterFilterIsTheOrOfTheBindingsAndComesBackAfterInitialisation) {
  auto second = NdisProbe::Bind(*adapter);
  ASSERT_EQ(probe->setFilter(NDIS_PACKET_TYPE_DIRECTED), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(second->setFilter(NDIS_PACKET_TYPE_BROADCAST), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(Keeping->filter, NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_BROADCAST);
  adapter->halt();
  // Wipes the miniport's record, so the value found after initialising can only have come from the
  // edge setting the filter again.
  Keeping->filter = 0;
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(Keeping->filter, NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_BROADCAST);
  // `TearDown` closes only the fixture's probe, so this binding is closed here.
  second->close();
}

TEST_F(NdisDataEdgeTest, TransferDataWorksOnlyInsideAnIndication) {
  probe->setReceiveMode(4, {2, 100});
  const UCHAR header[14] = {};
  const UCHAR lookahead[8] = {};
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // The frame has 20 bytes after its 14-byte header, 8 of them shown as lookahead. The probe uses
  // 4, so it asks for 20 - 4 = 16 from offset 4. `this` is merely a context value for the
  // miniport.
  NdisMEthIndicateReceive(Keeping->handle, this, const_cast<UCHAR*>(header), 14, const_cast<UCHAR*>(lookahead), 8, 20);
  NdisMEthIndicateReceiveComplete(Keeping->handle);
  KeLowerIrql(old);
  ASSERT_EQ(probe->frames().size(), 1u);
  EXPECT_EQ(probe->frames()[0].transferStatus, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(probe->frames()[0].transferred, 16u) << "the rest past the 4 lookahead bytes used";
  EXPECT_EQ(Keeping->transferOffset, 4u);
  EXPECT_EQ(probe->receiveCompletes(), 1u);

  PNDIS_PACKET packet = nullptr;
  NDIS_HANDLE pool = nullptr;
  NDIS_STATUS status;
  NdisAllocatePacketPool(&status, &pool, 1, 0);
  NdisAllocatePacket(&status, &packet, pool);
  // Starts nonzero, so the 0 expected below shows that the failed call wrote it.
  UINT transferred = 7;
  NdisTransferData(&status, nullptr, this, 0, 4, packet, &transferred);
  EXPECT_EQ(status, NDIS_STATUS_FAILURE) << "outside an indication";
  EXPECT_EQ(transferred, 0u);
  // The packet goes back before its pool is freed.
  NdisFreePacket(packet);
  NdisFreePacketPool(pool);
}

}  // namespace
