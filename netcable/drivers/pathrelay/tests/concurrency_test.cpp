// Receive indications on three adapters from several threads at once while one adapter is unbound
// and bound again: every frame between the adapters that stay bound arrives, and every packet comes
// back to its pool.
#include <atomic>
#include <thread>

#include "router_fixture.h"

namespace pathrelay::testing {
namespace {

using kernel::ndis::Completion;

using RouterConcurrencyTest = RouterTest;

TEST_F(RouterConcurrencyTest, IndicationsOnThreeAdaptersWhileOneIsBoundAgainAndAgain) {
  constexpr int kThreadsPerNic = 2;
  constexpr int kFramesPerThread = 300;
  loadRouter();
  for (int i = 0; i < 3; ++i) addNic();
  for (unsigned i = 0; i < 3; ++i) learn(10 + i, i);
  nics[1]->setTransfers(Completion::Pend);
  for (auto& nic : nics) {
    nic->clearSent();
    nic->setKeeping(false);
  }

  win32::Machine& machine = pc.machine();
  std::atomic<int> running{3 * kThreadsPerNic};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < 3; ++i) {
    for (int t = 0; t < kThreadsPerNic; ++t) {
      threads.emplace_back([&, i, t] {
        // Unicasts to the station on the next NIC, and broadcasts.
        for (int n = 0; n < kFramesPerThread; ++n)
          nics[i]->inject(Frame(n % 2 ? Station(10 + (i + 1) % 3) : kBroadcast, Station(10 + i), 60 + n % 200,
                                static_cast<UCHAR>(t)));
        --running;
      });
    }
  }
  int rebinds = 0;
  threads.emplace_back([&] {
    win32::MachineScope scope(machine);
    while (running > 0 || rebinds < 5) {
      EXPECT_TRUE(kernel::ndis::UnbindProtocol(nics[2]->adapter(), kRouterProtocolName));
      EXPECT_TRUE(kernel::ndis::BindProtocol(nics[2]->adapter(), kRouterProtocolName));
      ++rebinds;
    }
  });
  for (auto& thread : threads) thread.join();

  EXPECT_GE(nics[1]->sentCount(), std::size_t{kThreadsPerNic * kFramesPerThread}) << "all of NIC 0's frames";
  for (auto& nic : nics) EXPECT_EQ(NdisPacketPoolUsage(BindingOf(nic->adapter())->PacketPool), 0u);
  EXPECT_EQ(kernel::LivePoolBlocks(kNdisPacketTag), 0u);
  EXPECT_EQ(kernel::LivePoolBlocks(kNdisBufferTag), 0u);
}

}  // namespace
}  // namespace pathrelay::testing
