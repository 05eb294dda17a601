// Binding: every Ethernet adapter of the machine (the cable's and the NICs, then and later) is bound
// promiscuously with its address asked; other media are left alone; pending opens, closes and
// requests end like immediate ones; an adapter name the table cannot hold fails its bind.
#include "netbulk/netbulk.h"
#include "nvexport/nvexport.h"
#include "router_fixture.h"
#include "winsys/utf16.h"

namespace pathrelay::testing {
namespace {

using kernel::ndis::Completion;
using kernel::ndis::TestNicSettings;

// The test of pending completions counts live pool blocks under this tag to see that an unbind
// frees its binding's pools.
constexpr ULONG kPoolRecordTag = PoolTag("NDpl");

class RouterBindingTest : public RouterTest {
 protected:
  bool bound(TestNic& nic) { return kernel::ndis::ProtocolBound(nic.adapter(), kRouterProtocolName); }
};

// Covers both ways to a binding: the cable, the first NIC and the token ring adapter exist when
// the router loads, while the last NIC arrives afterwards. The cable is a netbulk adapter and no
// TestNic, so its filter is read from the miniport's own block.
TEST_F(RouterBindingTest, BindsEveryEthernetAdapterPromiscuouslyAndAsksItsAddress) {
  kernel::AddDriverImage(nvexport::Image());
  kernel::AddDriverImage(netbulk::Image());
  ASSERT_EQ(kernel::LoadDriver(kMiniportModule, "netbulk"), STATUS_SUCCESS);
  auto cable = kernel::ndis::Adapter::Add(
      {"netbulk", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001"});
  ASSERT_EQ(cable->initialize(), NDIS_STATUS_SUCCESS);
  TestNic& first = addNic();
  TestNic& tokenRing = addNic({.medium = NdisMedium802_5});
  loadRouter();
  TestNic& later = addNic();

  EXPECT_TRUE(kernel::ndis::ProtocolBound(*cable, kRouterProtocolName));
  EXPECT_TRUE(bound(first));
  EXPECT_TRUE(bound(later));
  EXPECT_FALSE(bound(tokenRing)) << "only 802.3 is offered";
  EXPECT_EQ(netbulk::HHBMiniportBlock->Adapter->PacketFilter, kPromiscuousFilter);
  std::set<ULONG> ports;
  for (TestNic* nic : {&first, &later}) {
    EXPECT_EQ(nic->packetFilter(), kPromiscuousFilter);
    const auto queries = nic->queries();
    EXPECT_NE(std::find(queries.begin(), queries.end(), OID_802_3_CURRENT_ADDRESS), queries.end());
    RouterBinding* binding = BindingOf(nic->adapter());
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(std::equal(nic->settings().address.begin(), nic->settings().address.end(), binding->CurrentAddress));
    EXPECT_EQ(kernel::View(binding->InstanceName), winsys::Utf8ToUtf16(nic->adapter().settings().instanceName));
    ports.insert(binding->PortIndex);
  }
  ports.insert(BindingOf(*cable)->PortIndex);
  // A set drops duplicates, so this shows three distinct ports and that the token ring adapter
  // used none; which adapter has which port is left open.
  EXPECT_EQ(ports, (std::set<ULONG>{0, 1, 2}));
  EXPECT_EQ(Router().BindingCount, 3u);

  nics.clear();
  cable->remove();
  EXPECT_EQ(Router().BindingCount, 0u) << "an adapter that goes is unbound first";
  EXPECT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
}

// Each mix of immediate and pending completion must give the same working binding. Every round
// takes a fresh NIC, passes a frame each way, then unbinds and removes it.
TEST_F(RouterBindingTest, PendingOpensClosesAndRequestsEndLikeImmediateOnes) {
  struct Case {
    Completion opens;
    Completion requests;
  };
  const std::vector<Case> cases{{Completion::Immediate, Completion::Immediate},
                                {Completion::Pend, Completion::Immediate},
                                {Completion::Immediate, Completion::Pend},
                                {Completion::Pend, Completion::Pend}};
  loadRouter();
  addNic();
  // Taken with only the first NIC bound, the state each round must return to.
  const std::size_t pools = kernel::LivePoolBlocks(kPoolRecordTag);
  unsigned station = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.opens == Completion::Pend) + std::to_string(test.requests == Completion::Pend));
    station += 2;  // each NIC is an adapter of its own: stations learned on the last one stay there
    TestNic& nic = addNic();
    nic.setOpens(test.opens);
    nic.setRequests(test.requests);
    // The new NIC was already bound before its completions were set, so it is unbound and bound
    // again to open under this case.
    ASSERT_TRUE(kernel::ndis::UnbindProtocol(nic.adapter(), kRouterProtocolName));
    ASSERT_TRUE(kernel::ndis::BindProtocol(nic.adapter(), kRouterProtocolName));
    EXPECT_EQ(nic.packetFilter(), kPromiscuousFilter);
    ASSERT_NE(BindingOf(nic.adapter()), nullptr);
    EXPECT_EQ(BindingOf(nic.adapter())->CurrentAddress[5], nic.settings().address[5]);
    // This broadcast teaches the table the new NIC's station, which is why the unicast after it
    // reaches that NIC. Its index is 1 in every round, as the NIC of the round before was popped.
    EXPECT_EQ(forward(nics.size() - 1, Frame(kBroadcast, Station(station), 60)), (std::set<std::size_t>{0}));
    EXPECT_EQ(forward(0, Frame(Station(station), Station(station + 1), 60)), (std::set<std::size_t>{nics.size() - 1}));
    EXPECT_TRUE(kernel::ndis::UnbindProtocol(nic.adapter(), kRouterProtocolName));
    EXPECT_EQ(BindingOf(nic.adapter()), nullptr);
    EXPECT_EQ(kernel::LivePoolBlocks(kPoolRecordTag), pools) << "the binding's pools are freed";
    nics.pop_back();
  }
}

// A slot holds 128 characters and the table 64 names; each limit is tried just inside and just
// past.
TEST_F(RouterBindingTest, AnAdapterNameTheTableCannotHoldFailsItsBind) {
  loadRouter();
  // The prefix has 8 characters, so 120 more make exactly 128; the next name adds 121 and comes to
  // 129.
  TestNic& longest = addNic({.name = "\\Device\\" + std::string(128 - 8, 'L')});
  TestNic& tooLong = addNic({.name = "\\Device\\" + std::string(129 - 8, 'L')});
  EXPECT_TRUE(bound(longest)) << "a name of 128 characters fills its slot";
  EXPECT_FALSE(bound(tooLong)) << "a longer one is not cut into another adapter's";
  // These 63 names join the longest one to fill all 64 slots, which works only if the refused name
  // took none.
  for (int n = 1; n < 64; ++n) ASSERT_TRUE(bound(addNic({.name = "\\Device\\Nic" + std::to_string(n)})));
  EXPECT_EQ(Router().AdapterNameCount, 64u);
  TestNic& sixtyFifth = addNic({.name = "\\Device\\Nic64"});
  EXPECT_FALSE(bound(sixtyFifth));
  EXPECT_EQ(Router().BindingCount, 64u);
  // The ports that are taken still work.
  EXPECT_EQ(BindingOf(longest.adapter())->PortIndex, 0u);
  learn(1, 0);
  // NIC 2 is the one named Nic1, since the refused adapter still holds index 1. Station 1 was
  // learned on NIC 0, so the frame goes there alone.
  EXPECT_EQ(forward(2, Frame(Station(1), Station(2), 60)), (std::set<std::size_t>{0}));
}

}  // namespace
}  // namespace pathrelay::testing
