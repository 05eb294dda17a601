// When a cable registers with the miniport: at once, by the adapter's initialisation, or after its
// next power-up, for either start order and power state, and for either driver load order.
#include <limits>

#include "miniport_fixture.h"

namespace nvkusb::testing {
namespace {

using netbulk::testing::MiniportTest;

// The moment at which a cable is first seen with the miniport, in the order in which the test
// looks for it.
enum class Registered { AtOnce, ByCleanUsbQueue, AfterPowerUp };

class StartOrderTest : public MiniportTest {
 protected:
  // Before the adapter is initialised there is no context to hold a list, so the answer is false
  // rather than a look into a null context.
  static bool Pending(CableDevice cable) {
    if (!context()) return false;
    const auto pending = pendingCables();
    return std::find(pending.begin(), pending.end(), cable) != pending.end();
  }
};

TEST_F(StartOrderTest, CableRegistersWhenTheMiniportAndItsPowerAllow) {
  struct Case {
    bool startedBeforeAdapter;
    DEVICE_POWER_STATE power;
    Registered expected;
  };
  // The power state matters only for a cable that waited for the adapter: initialisation takes it
  // from the queue in D0 but leaves it until power-up in D3. With the adapter already running,
  // both states register at once.
  const std::vector<Case> cases{
      {true, PowerDeviceD0, Registered::ByCleanUsbQueue},
      {true, PowerDeviceD3, Registered::AfterPowerUp},
      {false, PowerDeviceD0, Registered::AtOnce},
      {false, PowerDeviceD3, Registered::AtOnce},
  };
  for (const auto& c : cases) {
    TestCable cable(c.power);
    if (!c.startedBeforeAdapter) {
      ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
    }
    RegisterCableWithMiniport(cable.get());
    // Sampled before the late initialisation, so that the two ways of registering can be told
    // apart.
    const bool atOnce = Pending(cable.get());
    if (c.startedBeforeAdapter) {
      ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
    }
    // Each later sample excludes the earlier ones, so a cable counts for the first moment it was
    // seen.
    const bool byInitialisation = !atOnce && Pending(cable.get());
    // Called in every case, also for cables already registered, which must not end up back in the
    // queue because of it.
    PowerUpComplete(cable.get());
    const bool afterPowerUp = !atOnce && !byInitialisation && Pending(cable.get());
    // A cable that never registers becomes -1, which equals no expected value and so fails the
    // comparison.
    const Registered seen = atOnce ? Registered::AtOnce
                            : byInitialisation ? Registered::ByCleanUsbQueue
                            : afterPowerUp     ? Registered::AfterPowerUp
                                               : Registered{-1};
    EXPECT_EQ(seen, c.expected) << c.startedBeforeAdapter << " " << c.power;
    EXPECT_TRUE(QueuedCables().empty());
    UnregisterCable(cable.get());  // stopped: deregistered
    EXPECT_FALSE(Pending(cable.get()));
    // The next case needs an uninitialised adapter again, since it decides for itself when to
    // initialise.
    adapter->halt();
  }
}

TEST_F(StartOrderTest, EitherLoadOrderJoinsTheQueueToTheMiniport) {
  // Takes the fixture's adapter and drivers away, users before what they use, so that the loop
  // controls the load order itself.
  adapter->remove();
  ASSERT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
  ASSERT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
  for (bool usbFirst : {true, false}) {
    // Each order gets a fresh machine, so nothing joined in the first pass can help the second.
    kernel::testing::KernelMachine machine("PC-" + std::to_string(usbFirst));
    win32::MachineScope scope(machine.machine());
    kernel::FailThreadCreation(0, std::numeric_limits<std::size_t>::max());  // the test cable stays pending
    const std::vector<const char*> order = usbFirst ? std::vector{kNvkusbModule, kMiniportModule}
                                                    : std::vector{kMiniportModule, kNvkusbModule};
    for (const char* module : order) ASSERT_EQ(kernel::LoadDriver(module, "netbulk"), STATUS_SUCCESS);
    TestCable cable;
    // Both drivers are loaded but no adapter runs, so the cable has to wait in the queue.
    RegisterCableWithMiniport(cable.get());
    auto other = kernel::ndis::Adapter::Add({netbulk::testing::kService, netbulk::testing::kDriverKey});
    ASSERT_EQ(other->initialize(), NDIS_STATUS_SUCCESS);
    // The initialisation finds the queued cable only if the two drivers were connected, whichever
    // of them was loaded first.
    EXPECT_TRUE(Pending(cable.get())) << usbFirst;
    // The cable leaves first, then the adapter, then the drivers; the unloads are checked, so a
    // leftover user would show here.
    UnregisterCable(cable.get());
    other->remove();
    ASSERT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
    ASSERT_EQ(kernel::UnloadDriver(kNvkusbModule), STATUS_SUCCESS);
  }
  // Puts back the drivers and the adapter removed at the top, so that the fixture's member is
  // valid again when its clean-up runs.
  ASSERT_EQ(kernel::LoadDriver(kNvkusbModule), STATUS_SUCCESS);
  ASSERT_EQ(kernel::LoadDriver(kMiniportModule, netbulk::testing::kService), STATUS_SUCCESS);
  adapter = kernel::ndis::Adapter::Add({netbulk::testing::kService, netbulk::testing::kDriverKey});
}

}  // namespace
}  // namespace nvkusb::testing
