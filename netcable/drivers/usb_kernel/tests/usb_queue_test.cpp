// The USB driver's queue of cables waiting for a miniport, with a recording pair standing in for it.
#include "kernel_testing.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "test_cable.h"
#include "usb_operations.h"
#include "usb_queue.h"

namespace nvkusb::testing {
namespace {

// The pool tag of the queue's entries, used both to make their allocation fail and to check that
// none is left after unload.
constexpr ULONG kWdmTag = PoolTag("Wdm ");

std::vector<CableDevice> g_registered;
std::vector<UsbOperationTable> g_tables;
std::vector<CableDevice> g_deregistered;
std::vector<DEVICE_POWER_STATE> g_powerAtRegister;

// Keeps a copy of the table and the power state as they are during the call, so tests can check
// what the miniport would have seen at that moment.
void NTAPI RecordRegister(CableDevice cable, UsbOperationTable* table) {
  g_registered.push_back(cable);
  g_tables.push_back(*table);
  g_powerAtRegister.push_back(ExtensionOf(cable)->DevicePowerState);
}

void NTAPI RecordDeregister(CableDevice cable) { g_deregistered.push_back(cable); }

// Each test loads the driver anew and clears the recordings, which are globals because the
// callbacks are plain functions without a context argument.
class UsbQueueTest : public kernel::testing::KernelTest {
 protected:
  static void SetUpTestSuite() {
    kernel::AddDriverImage(nvexport::Image());
    kernel::AddDriverImage(nvkusb::Image());
  }
  void SetUp() override {
    ASSERT_EQ(kernel::LoadDriver(kNvkusbModule), STATUS_SUCCESS);
    g_registered.clear();
    g_tables.clear();
    g_deregistered.clear();
    g_powerAtRegister.clear();
  }
  void TearDown() override {
    ResetNdisMCallBack();
    // The pair is withdrawn first, so this only empties the queue and records nothing.
    // QueuedCables returns a copy, which makes it fine to remove entries while looping.
    for (CableDevice cable : QueuedCables()) UnregisterCable(cable);
    EXPECT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
    EXPECT_EQ(kernel::LivePoolBlocks(kWdmTag), 0u);
  }
  // From here on a cable in D0 that registers goes to the recorders instead of into the queue.
  static void publishPair() {
    NdisMCallBack pair{RecordRegister, RecordDeregister};
    SetNdisMCallBack(&pair);
  }

  TestCable a, b, c;
};

TEST_F(UsbQueueTest, UnqueueFindsTheCableAnywhereAndDeregistersOneThatIsNotQueued) {
  struct Case {
    TestCable* stopped;
    std::vector<TestCable*> left;  // head first
  };
  // New entries go in at the head, so registering a, b, c gives the queue c, b, a.
  const std::vector<Case> cases{{&c, {&b, &a}}, {&b, {&c, &a}}, {&a, {&c, &b}}};  // head, middle, tail
  for (const auto& test : cases) {
    for (TestCable* cable : {&a, &b, &c}) RegisterCableWithMiniport(cable->get());  // no miniport: queued
    UnregisterCable(test.stopped->get());
    std::vector<CableDevice> left;
    for (TestCable* cable : test.left) left.push_back(cable->get());
    EXPECT_EQ(QueuedCables(), left);
    // Empties the queue so that the next case starts from the same three registrations.
    for (CableDevice cable : left) UnregisterCable(cable);
  }
  EXPECT_TRUE(g_deregistered.empty()) << "without a miniport there is nothing to deregister";
  publishPair();
  UnregisterCable(a.get());
  EXPECT_EQ(g_deregistered, std::vector<CableDevice>{a.get()});
}

TEST_F(UsbQueueTest, OwnTablesCarryTheEightOperationsInSlotOrderAndNoPair) {
  publishPair();
  RegisterCableWithMiniport(a.get());
  // Gets the second table by another path: a registers directly, while b waits in the queue in D3
  // and is registered by its power-up.
  b.extension.DevicePowerState = PowerDeviceD3;
  UsbQueueCable(b.get());
  PowerUpComplete(b.get());
  ASSERT_EQ(g_tables.size(), 2u);
  const void* expected[] = {reinterpret_cast<void*>(UsbBulkWrite),         reinterpret_cast<void*>(UsbBulkRead),
                            reinterpret_cast<void*>(UsbClassRequest),      reinterpret_cast<void*>(UsbInterruptRead),
                            reinterpret_cast<void*>(UsbGetDeviceRevision), reinterpret_cast<void*>(UsbCancelIo),
                            reinterpret_cast<void*>(UsbQueueCable),        reinterpret_cast<void*>(UsbGetPowerState),
                            nullptr,                                       nullptr};
  for (const auto& table : g_tables) {
    // Reads the table as an array of pointers, so the test pins the position of each operation and
    // not just its name. Slots 8 and 9 are the register and deregister pair, null in the driver's
    // own tables.
    const auto* slots = reinterpret_cast<void* const*>(&table);
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(slots[slot], expected[slot]) << "slot " << slot;
  }
  EXPECT_EQ(g_registered, (std::vector<CableDevice>{a.get(), b.get()}));
}

TEST_F(UsbQueueTest, FailedEntryAllocationLosesOnlyThatCablesPlace) {
  // Lets one allocation through and fails the next: a gets its entry, b does not, and c does
  // again, leaving c, a.
  kernel::FailPoolAllocations(kWdmTag, 1, 1);
  for (TestCable* cable : {&a, &b, &c}) UsbQueueCable(cable->get());
  EXPECT_EQ(QueuedCables(), (std::vector<CableDevice>{c.get(), a.get()}));
}

TEST_F(UsbQueueTest, CableIsQueuedAtMostOnce) {
  UsbQueueCable(a.get());
  // Both ways into the queue are tried, since each must notice that the cable is already there.
  RegisterCableWithMiniport(a.get());
  UsbQueueCable(a.get());
  EXPECT_EQ(QueuedCables(), std::vector<CableDevice>{a.get()});
  publishPair();
  UsbOperationTable table{};
  table.Register = RecordRegister;
  CleanUsbQueue(&table);
  EXPECT_EQ(g_registered, std::vector<CableDevice>{a.get()}) << "one cable, one registration";
}

TEST_F(UsbQueueTest, RemovedCableIsNeverQueued) {
  MarkCableRemoved(a.get());
  UsbQueueCable(a.get());
  RegisterCableWithMiniport(a.get());
  EXPECT_TRUE(QueuedCables().empty());
}

// Registration follows the queue from its head, so c comes before a, and b keeps its place because
// it is in D3.
TEST_F(UsbQueueTest, CleanUsbQueueFillsTheTableAndRegistersCablesInD0Only) {
  b.extension.DevicePowerState = PowerDeviceD3;
  for (TestCable* cable : {&a, &b, &c}) UsbQueueCable(cable->get());
  UsbOperationTable table{};
  table.Register = RecordRegister;
  CleanUsbQueue(&table);
  EXPECT_EQ(g_registered, (std::vector<CableDevice>{c.get(), a.get()}));
  EXPECT_EQ(QueuedCables(), std::vector<CableDevice>{b.get()});
  EXPECT_EQ(table.Operations.UsbQueueCable, UsbQueueCable);
  EXPECT_EQ(table.Register, RecordRegister);
  for (const auto& seen : g_tables) EXPECT_EQ(seen.Register, RecordRegister) << "the miniport's own table";
}

// The power state must be stored before the callback runs, because a miniport that looks at the
// cable while registering it would otherwise still see D3.
TEST_F(UsbQueueTest, PowerUpRecordsD0BeforeRegisteringTheQueuedCable) {
  a.extension.DevicePowerState = PowerDeviceD3;
  UsbQueueCable(a.get());
  publishPair();
  PowerUpComplete(a.get());
  EXPECT_EQ(g_registered, std::vector<CableDevice>{a.get()});
  EXPECT_EQ(g_powerAtRegister, std::vector<DEVICE_POWER_STATE>{PowerDeviceD0});
  EXPECT_TRUE(QueuedCables().empty());
}

TEST_F(UsbQueueTest, PowerUpRecordsD0AndKeepsTheCableQueuedWhileNoMiniportRuns) {
  a.extension.DevicePowerState = PowerDeviceD3;
  UsbQueueCable(a.get());
  // Without a pair there is nobody to register with, so power-up may change only the power state
  // and must leave the entry alone.
  PowerUpComplete(a.get());
  EXPECT_EQ(a.extension.DevicePowerState, PowerDeviceD0);
  EXPECT_EQ(QueuedCables(), std::vector<CableDevice>{a.get()});
  UsbOperationTable table{};
  table.Register = RecordRegister;
  CleanUsbQueue(&table);  // the next miniport finds it in D0
  EXPECT_EQ(g_registered, std::vector<CableDevice>{a.get()});
}

TEST_F(UsbQueueTest, LoadPublishesCleanUsbQueueAndUnloadWithdrawsIt) {
  UsbFuncPtr funcPtr;
  EXPECT_EQ(GetUsbFuncPtr(&funcPtr)->CleanUsbQueue, CleanUsbQueue);
  ASSERT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
  EXPECT_EQ(GetUsbFuncPtr(&funcPtr)->CleanUsbQueue, nullptr);
  // Loaded again because TearDown expects to unload the driver successfully.
  ASSERT_EQ(kernel::LoadDriver(kNvkusbModule), STATUS_SUCCESS);
}

}  // namespace
}  // namespace nvkusb::testing
