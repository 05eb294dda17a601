// Adapter life: initialisation, the one-adapter rule, halt with counted threads, power transitions,
// and the races between a halt and initialisation, registration and shutdown.
#include <atomic>

#include "miniport_fixture.h"
#include "usb_operations.h"
#include "win32/threads.h"

namespace netbulk::testing {
namespace {

using kernel::ndis::Adapter;
using kernel::ndis::AdapterState;

constexpr const char* kSecondDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0002";

// Written by the halt (which cancels again while it waits), read by the test.
std::atomic<NetbulkRegisterRoutine*> g_registerAtCancel{NetbulkRegister};

// Takes the place of UsbCancelIo and records what the published pair holds at the moment the halt
// cancels I/O. The recorded value starts as NetbulkRegister, so a null seen later proves both that
// this ran and that the pair had been reset by then.
LONG NTAPI CancelNotingThePair(CableDevice, ULONG) {
  NdisMCallBack pair;
  g_registerAtCancel = GetNdisMCallBack(&pair)->Register;
  return 1;
}

// The answer of -1 is what makes a halt give up on its counted threads after a while instead of
// waiting for them without end.
LONG NTAPI CancelWhileShuttingDown(CableDevice, ULONG) { return -1; }

// Reads the flag under StateMutex. Tests poll it to be sure that a halt on another thread has
// begun before they go on.
bool Halting() {
  HHB_MINIPORT_BLOCK& block = *HHBMiniportBlock;
  KeWaitForSingleObject(&block.StateMutex, Executive, KernelMode, FALSE, nullptr);
  const bool halting = block.Halting;
  KeReleaseMutex(&block.StateMutex, FALSE);
  return halting;
}

bool Queued(CableDevice cable) {
  const auto queued = QueuedCables();
  return std::find(queued.begin(), queued.end(), cable) != queued.end();
}

using LifecycleTest = MiniportTest;

TEST_F(LifecycleTest, UnsupportedMediumIsRefused) {
  for (const std::vector<NDIS_MEDIUM>& media : {std::vector<NDIS_MEDIUM>{}, {NdisMedium802_5, NdisMediumWan}}) {
    // The second adapter has its own driver key and is removed here, because the fixture's
    // teardown removes only its own adapter.
    auto other = Adapter::Add({kService, kSecondDriverKey, media});
    EXPECT_EQ(other->initialize(), NDIS_STATUS_UNSUPPORTED_MEDIA);
    other->remove();
  }
}

TEST_F(LifecycleTest, SecondLiveAdapterFails) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  auto second = Adapter::Add({kService, kSecondDriverKey});
  // The refusal comes from the first adapter being live, not from the second key:
  // InitialisationDuringAHaltWaitsAndBuildsAFreshContext starts an adapter under the same key with
  // success.
  EXPECT_EQ(second->initialize(), NDIS_STATUS_FAILURE);
  second->remove();
}

TEST_F(LifecycleTest, InitialisePublishesThePairAndDrainsTheQueue) {
  // No adapter runs yet and no pair is published, so the cable goes to the USB driver's queue.
  // Initialisation later moves it from there to the pending list, where it stays because the
  // fixture lets no unit thread start.
  nvkusb::RegisterCableWithMiniport(cableA.get());
  ASSERT_EQ(QueuedCables(), std::vector<CableDevice>{cableA.get()});
  EXPECT_EQ(publishedPair().Register, nullptr);

  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(publishedPair().Register, NetbulkRegister);
  EXPECT_EQ(publishedPair().Deregister, NetbulkDeregister);
  EXPECT_TRUE(QueuedCables().empty());
  EXPECT_EQ(pendingCables(), std::vector<CableDevice>{cableA.get()});
  EXPECT_EQ(context()->UsbOperations.Operations.UsbQueueCable, nvkusb::UsbQueueCable);
  const auto attributes = adapter->attributes();
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->context, context());
  EXPECT_EQ(attributes->checkForHangSeconds, 10u);
  EXPECT_EQ(attributes->flags, NDIS_ATTRIBUTE_DESERIALIZE);
  EXPECT_EQ(attributes->interfaceType, NdisInterfaceInternal);
}

TEST_F(LifecycleTest, HaltResetsThePairFirstHandsCablesBackAndWaitsForCountedThreads) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  nvkusb::RegisterCableWithMiniport(cableA.get());  // pending, no unit yet
  HHBAdapter* halting = context();
  // The two cables cover both places a halt must collect from: cableA is only pending, while
  // cableB already has a unit.
  UsbUnit* unit = addUnit(cableB.get(), 1);
  halting->UsbOperations.Operations.UsbCancelIo = CancelNotingThePair;
  // The test counts itself in as if it were a unit thread, which holds the halt open until
  // CountThreadOut() and keeps the context valid for the checks in between.
  CountThreadIn(halting);
  std::atomic<bool> halted{false};
  std::thread halt = win32::StartThread([&] {
    adapter->halt();
    halted = true;
  });
  ASSERT_TRUE(waitFor([&] { return Queued(cableA.get()) && Queued(cableB.get()); }));
  NdisMSleep(5'000'000);  // five seconds of kernel time: the halt keeps waiting for the counted thread
  EXPECT_FALSE(halted);
  EXPECT_EQ(g_registerAtCancel.load(), nullptr) << "the pair was still published when I/O was cancelled";
  EXPECT_TRUE(UsbUnitTerminated(unit));
  EXPECT_TRUE(pendingCables(halting).empty());
  // The unit must go before the count drops: once the last thread is counted out, the halt frees
  // the context that RemoveUsbUnit() works on.
  RemoveUsbUnit(halting, unit);
  CountThreadOut(halting);
  halt.join();
  EXPECT_EQ(context(), nullptr);
  EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u);
  EXPECT_EQ(adapter->state(), AdapterState::Halted);
}

TEST_F(LifecycleTest, InitialisationDuringAHaltWaitsAndBuildsAFreshContext) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  HHBAdapter* first = context();
  CountThreadIn(first);
  std::thread halt = win32::StartThread([&] { adapter->halt(); });
  // Without this wait the second adapter could initialise before the halt begins and be refused as
  // a second live adapter.
  ASSERT_TRUE(waitFor(Halting));
  auto second = Adapter::Add({kService, kSecondDriverKey});
  // NDIS_STATUS_PENDING serves as the mark for a call that has not returned yet.
  std::atomic<NDIS_STATUS> secondStatus{NDIS_STATUS_PENDING};
  std::thread initialise = win32::StartThread([&] { secondStatus = second->initialize(); });
  NdisMSleep(3'000'000);
  EXPECT_EQ(secondStatus, NDIS_STATUS_PENDING) << "it took over a context about to be freed";
  // This lets both threads finish in turn: the halt frees the first context, and only then does
  // the waiting initialisation build its own. The single pool block counted below is that new
  // context.
  CountThreadOut(first);
  halt.join();
  initialise.join();
  EXPECT_EQ(secondStatus, NDIS_STATUS_SUCCESS);
  ASSERT_NE(context(), nullptr);
  EXPECT_EQ(context()->HaltFlag, 0);
  EXPECT_EQ(context()->LiveThreads, 0u);
  EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 1u);
  second->remove();
}

TEST_F(LifecycleTest, ShutdownHaltDetachesAContextThatStillHasLiveThreads) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  HHBAdapter* detached = context();
  UsbUnit* unit = addUnit(cableA.get(), 1);
  detached->UsbOperations.Operations.UsbCancelIo = CancelWhileShuttingDown;
  CountThreadIn(detached);
  // Runs on the test's own thread, so it has to return by itself although the count is still 1.
  // The context may be read afterwards only because that count keeps it alive.
  adapter->halt();  // gives up after two seconds of kernel time
  EXPECT_EQ(context(), nullptr);
  EXPECT_EQ(detached->Detached, 1);
  // The two blocks are the context and the unit added above.
  EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 2u) << "the context was freed under a live thread";
  RemoveUsbUnit(detached, unit);
  CountThreadOut(detached);  // the last thread out frees it
  EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u);
}

TEST_F(LifecycleTest, RegisterAndDeregisterDuringAHaltLeaveCablesWithTheQueue) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  nvkusb::RegisterCableWithMiniport(cableA.get());
  HHBAdapter* halting = context();
  CountThreadIn(halting);
  std::thread halt = win32::StartThread([&] { adapter->halt(); });
  ASSERT_TRUE(waitFor([&] { return Queued(cableA.get()); }));  // the halt flag is set by then

  // Calls through a pair read just before the halt reset it.
  UsbOperationTable table{};
  nvkusb::FillUsbOperations(&table);
  // With the halt flag set, a registration goes back to the queue instead of the pending list of a
  // context that is about to end. Likewise the deregistration below leaves cableA queued.
  NetbulkRegister(cableB.get(), &table);
  EXPECT_TRUE(Queued(cableB.get()));
  EXPECT_TRUE(pendingCables(halting).empty());
  NetbulkDeregister(cableA.get());
  EXPECT_TRUE(Queued(cableA.get()));

  CountThreadOut(halting);
  halt.join();
  // The table is still valid, but there is no context left to take the cable, so it ends up
  // neither pending nor queued.
  NetbulkRegister(cableC.get(), &table);  // after the context is gone: nothing happens
  NetbulkDeregister(cableC.get());
  EXPECT_FALSE(Queued(cableC.get()));
}

TEST_F(LifecycleTest, SuspendHaltsAndResumeRegistersTheQueuedCablesAgain) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  nvkusb::RegisterCableWithMiniport(cableA.get());
  // Suspending halts the adapter and frees its context, so the queue is the only place that
  // remembers the cable. Resuming initialises the adapter again, and the new context drains the
  // queue as a first start does.
  kernel::ndis::SuspendAdapters();
  EXPECT_EQ(adapter->state(), AdapterState::Halted);
  EXPECT_EQ(context(), nullptr);
  EXPECT_EQ(QueuedCables(), std::vector<CableDevice>{cableA.get()});
  kernel::ndis::ResumeAdapters();
  EXPECT_EQ(adapter->state(), AdapterState::Running);
  EXPECT_TRUE(QueuedCables().empty());
  EXPECT_EQ(pendingCables(), std::vector<CableDevice>{cableA.get()});
}

TEST_F(LifecycleTest, EachMachineRunsItsOwnAdapter) {
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  HHBAdapter* local = context();
  kernel::testing::KernelMachine other("PC-B");
  {
    // Inside this scope context() and the driver calls refer to PC-B; after it they refer to the
    // fixture's machine again. The remote adapter and both drivers are therefore taken down before
    // the scope ends.
    win32::MachineScope scope(other.machine());
    ASSERT_EQ(kernel::LoadDriver(kNvkusbModule), STATUS_SUCCESS);
    ASSERT_EQ(kernel::LoadDriver(kMiniportModule, kService), STATUS_SUCCESS);
    auto remote = Adapter::Add({kService, kDriverKey});
    ASSERT_EQ(remote->initialize(), NDIS_STATUS_SUCCESS) << "the one-adapter rule holds per machine";
    EXPECT_NE(context(), local);
    remote->remove();
    EXPECT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
    EXPECT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
  }
  EXPECT_EQ(context(), local);
}

TEST_F(LifecycleTest, FailedContextAllocationReportsItsStatus) {
  // Skips no allocation and fails one, so the first initialize() fails and the second, with
  // nothing left over from the first, succeeds.
  kernel::FailPoolAllocations(kAdapterTag, 0, 1);
  EXPECT_EQ(adapter->initialize(), NDIS_STATUS_FAILURE);
  EXPECT_EQ(context(), nullptr);
  EXPECT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
}

}  // namespace
}  // namespace netbulk::testing
