// Unbinding: it waits for the sends chosen for the binding and for the packets of its pool that went
// out through other bindings before it frees anything; a close that fails leaves the binding working.
#include <chrono>
#include <thread>

#include "router_fixture.h"

namespace pathrelay::testing {
namespace {

using kernel::ndis::Completion;

using RouterUnbindTest = RouterTest;

bool Draining(RouterBinding* binding) {
  NdisAcquireSpinLock(&binding->SendLock);
  const bool draining = binding->Draining != 0;
  NdisReleaseSpinLock(&binding->SendLock);
  return draining;
}

// Host-time wait for a state the other thread reaches.
template <class Condition>
bool Eventually(Condition&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition())
    if (std::chrono::steady_clock::now() > deadline) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

TEST_F(RouterUnbindTest, UnbindWaitsForItsSendsAndForItsPacketsSentElsewhere) {
  struct Case {
    const char* what;
    std::size_t unbound;  // NIC 0 receives the frame, NIC 1 holds the send of it
  };
  const std::vector<Case> cases{{"the binding the frame was received on", 0}, {"the binding it was sent to", 1}};
  loadRouter();
  addNic();
  TestNic& holder = addNic();
  holder.setSends(Completion::Pend);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    nics[0]->inject(Frame(kBroadcast, Station(1), 60));
    ASSERT_EQ(holder.heldSends(), 1u);
    kernel::ndis::Adapter& adapter = nics[test.unbound]->adapter();
    RouterBinding* binding = BindingOf(adapter);
    win32::Machine& machine = pc.machine();
    std::thread unbinding([&] {
      win32::MachineScope scope(machine);
      EXPECT_TRUE(kernel::ndis::UnbindProtocol(adapter, kRouterProtocolName));
    });
    ASSERT_TRUE(Eventually([&] { return Draining(binding); }));
    EXPECT_EQ(holder.heldSends(), 1u);
    holder.completeHeldSends();
    unbinding.join();
    EXPECT_FALSE(kernel::ndis::ProtocolBound(adapter, kRouterProtocolName));
    EXPECT_EQ(kernel::LivePoolBlocks(kNdisPacketTag), 0u);
    ASSERT_TRUE(kernel::ndis::BindProtocol(adapter, kRouterProtocolName));
  }
}

TEST_F(RouterUnbindTest, AFailedCloseLeavesTheBindingAsItWas) {
  loadRouter();
  addNic();
  TestNic& b = addNic();
  learn(1, 1);
  b.failCloses(1);
  EXPECT_FALSE(kernel::ndis::UnbindProtocol(b.adapter(), kRouterProtocolName));
  EXPECT_TRUE(kernel::ndis::ProtocolBound(b.adapter(), kRouterProtocolName));
  EXPECT_EQ(Router().BindingCount, 2u);
  EXPECT_EQ(forward(0, Frame(Station(1), Station(2), 60)), (std::set<std::size_t>{1})) << "sent to again";
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(2), 60)), (std::set<std::size_t>{1}));
  EXPECT_TRUE(kernel::ndis::UnbindProtocol(b.adapter(), kRouterProtocolName));
}

}  // namespace
}  // namespace pathrelay::testing
