// What an adapter's state does to the bridge: a reset stops sends to it until it ends, PnP events
// are answered, a sleeping adapter is unbound and bound again on resume, and a binding whose frames
// are all held drops the next one and recovers.
#include "router_fixture.h"

namespace pathrelay::testing {
namespace {

using kernel::ndis::Completion;

using RouterAdapterStateTest = RouterTest;

// With two bindings a flood hands the received packet itself to the other one, so a send stopped
// by NoSend shows as an empty set of receiving NICs. The status between start and end checks that
// an unrelated indication does not lift the stop.
TEST_F(RouterAdapterStateTest, NothingIsSentToAnAdapterBetweenResetStartAndResetEnd) {
  loadRouter();
  TestNic& a = addNic();
  TestNic& b = addNic();
  b.indicateStatus(NDIS_STATUS_RESET_START);
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(1), 60)), (std::set<std::size_t>{}));
  b.indicateStatus(NDIS_STATUS_MEDIA_CONNECT);
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(1), 60)), (std::set<std::size_t>{})) << "only the end clears it";
  b.indicateStatus(NDIS_STATUS_RESET_END);
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(1), 60)), (std::set<std::size_t>{1}));
  // Frames refused by SendFrame came from the receiver's pool, so a packet not given back would
  // show in a's pool, not in b's.
  EXPECT_EQ(NdisPacketPoolUsage(BindingOf(a.adapter())->PacketPool), 0u);
}

// Each row pairs an event with the answer expected from the bridge. A query for D3 succeeds while
// setting D3 is refused, and the last two rows expect a refusal for codes that name no event.
TEST_F(RouterAdapterStateTest, PnPEventsAreAnsweredAndOnlyD0IsAcceptedAsAPowerState) {
  struct Case {
    NET_PNP_EVENT_CODE code;
    NET_DEVICE_POWER_STATE state;
    NDIS_STATUS answer;
  };
  const std::vector<Case> cases{
      {NetEventSetPower, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventSetPower, NetDeviceStateD3, NDIS_STATUS_NOT_SUPPORTED},
      {NetEventSetPower, NetDeviceStateD1, NDIS_STATUS_NOT_SUPPORTED},
      {NetEventQueryPower, NetDeviceStateD3, NDIS_STATUS_SUCCESS},
      {NetEventQueryRemoveDevice, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventCancelRemoveDevice, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventReconfigure, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventBindList, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventBindsComplete, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventPnPCapabilities, NetDeviceStateD0, NDIS_STATUS_SUCCESS},
      {NetEventMaximum, NetDeviceStateD0, NDIS_STATUS_NOT_SUPPORTED},
      {static_cast<NET_PNP_EVENT_CODE>(100), NetDeviceStateD0, NDIS_STATUS_NOT_SUPPORTED},
  };
  loadRouter();
  TestNic& nic = addNic();
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.code) + "/" + std::to_string(test.state));
    NET_DEVICE_POWER_STATE state = test.state;
    NET_PNP_EVENT event{};
    event.NetEvent = test.code;
    event.Buffer = &state;
    event.BufferLength = sizeof state;
    EXPECT_EQ(kernel::ndis::SendPnPEvent(nic.adapter(), kRouterProtocolName, event), test.answer);
  }
}

TEST_F(RouterAdapterStateTest, ASleepingAdapterIsUnboundAndBoundAgainOnResume) {
  loadRouter();
  addNic();
  TestNic& managed = addNic({.powerManagement = true});
  TestNic& plain = addNic();
  // Station 5 is now known on the port of NIC 1, the managed one; both forwards at the end depend
  // on that entry outliving the unbind.
  learn(5, 1);
  kernel::ndis::SuspendAdapters();
  EXPECT_EQ(managed.powerState(), NdisDeviceStateD3);
  EXPECT_FALSE(kernel::ndis::ProtocolBound(managed.adapter(), kRouterProtocolName)) << "it refused to sleep with it";
  EXPECT_EQ(plain.adapter().state(), kernel::ndis::AdapterState::Halted);
  EXPECT_EQ(Router().BindingCount, 0u);
  kernel::ndis::ResumeAdapters();
  EXPECT_EQ(managed.powerState(), NdisDeviceStateD0);
  EXPECT_TRUE(kernel::ndis::ProtocolBound(managed.adapter(), kRouterProtocolName));
  EXPECT_TRUE(kernel::ndis::ProtocolBound(plain.adapter(), kRouterProtocolName));
  // A station's port never changes in the table, so this frame reaches NIC 1 only if its new
  // binding got the old port back.
  EXPECT_EQ(forward(0, Frame(Station(5), Station(6), 60)), (std::set<std::size_t>{1}));
  // The other direction needs the old port too: LearnSourceAddress refuses a source that is known
  // on a different one.
  EXPECT_EQ(forward(1, Frame(kBroadcast, Station(5), 60)), (std::set<std::size_t>{0, 2}));
}

TEST_F(RouterAdapterStateTest, WithAllFramesOfABindingHeldTheNextIsDroppedUntilSendsComplete) {
  loadRouter();
  TestNic& a = addNic();
  TestNic& b = addNic();
  b.setSends(Completion::Pend);
  // A flood to the single other binding sends the received packet itself, so 128 held sends on b
  // use up the 128 packets of a's pool.
  for (UINT i = 0; i < kFramePackets; ++i) a.inject(Frame(kBroadcast, Station(1), 60, static_cast<UCHAR>(i)));
  EXPECT_EQ(b.heldSends(), kFramePackets);
  EXPECT_EQ(NdisPacketPoolUsage(BindingOf(a.adapter())->PacketPool), kFramePackets);
  // Frame 129 finds the pool empty: AllocFramePacket returns null and RouterReceive drops the
  // frame before any target is chosen.
  a.inject(Frame(kBroadcast, Station(1), 60));
  EXPECT_EQ(b.heldSends(), kFramePackets) << "no packet left for it";
  // Completion frees each packet into a's pool through RouterSendComplete, although b did the
  // sending.
  b.completeHeldSends();
  EXPECT_EQ(NdisPacketPoolUsage(BindingOf(a.adapter())->PacketPool), 0u);
  b.setSends(Completion::Immediate);
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(1), 60)), (std::set<std::size_t>{1}));
}

}  // namespace
}  // namespace pathrelay::testing
