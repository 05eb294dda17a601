// Learning: ports outlive their bindings, blocks of 64 stations are searched in order, and the table
// stops growing at 4,096 stations.
#include "router_fixture.h"

namespace pathrelay::testing {
namespace {

using RouterLearningTest = RouterTest;

// The order of the checks matters: Station(7) sends nothing between the rebind and the first frame
// to it, so that frame can reach B just by what was learned before the unbind.
TEST_F(RouterLearningTest, AnAdapterBoundAgainKeepsItsPortAndItsStations) {
  loadRouter();
  addNic();
  TestNic& b = addNic();
  addNic();
  learn(7, 1);
  const ULONG port = BindingOf(b.adapter())->PortIndex;
  ASSERT_TRUE(kernel::ndis::UnbindProtocol(b.adapter(), kRouterProtocolName));
  // A known station whose port is unbound gets nothing, and the frame is not flooded to the third
  // NIC either.
  EXPECT_EQ(forward(0, Frame(Station(7), Station(1), 60)), (std::set<std::size_t>{})) << "its port has no binding";
  ASSERT_TRUE(kernel::ndis::BindProtocol(b.adapter(), kRouterProtocolName));
  EXPECT_EQ(BindingOf(b.adapter())->PortIndex, port);
  EXPECT_EQ(forward(0, Frame(Station(7), Station(1), 60)), (std::set<std::size_t>{1}));
  EXPECT_EQ(forward(1, Frame(kBroadcast, Station(7), 60)), (std::set<std::size_t>{0, 2})) << "still its station";
}

// Stations are spread over the NICs by number modulo 3, so a wrong lookup shows as a wrong port.
TEST_F(RouterLearningTest, StationsBeyondOneBlockAreFoundInTheNext) {
  loadRouter();
  for (int i = 0; i < 3; ++i) addNic();
  for (unsigned station = 1; station <= 65; ++station) learn(station, station % 3);
  EXPECT_EQ(StationBlocks(), 2u) << "the 65th station opens a second block";
  EXPECT_EQ(LearnedStations(), 65u);
  // Each frame comes from the next station on that station's own NIC, as a source on another port
  // would be dropped. For 64, Station(65) sends from NIC 2 and NIC 1 is reached.
  for (unsigned station : {1u, 63u, 64u, 65u})
    EXPECT_EQ(forward((station + 1) % 3, Frame(Station(station), Station(station + 1), 60)),
              (std::set<std::size_t>{station % 3}))
        << station;
}

// 4096 stations fill 64 blocks of 64. A full table refuses a new source even for a broadcast,
// which would otherwise flood.
TEST_F(RouterLearningTest, TheTableStopsAt4096StationsAndNewOnesAreDropped) {
  loadRouter();
  addNic();
  addNic();
  for (unsigned station = 1; station <= 4096; ++station) learn(station, 0);
  EXPECT_EQ(LearnedStations(), 4096u);
  EXPECT_EQ(StationBlocks(), 64u);
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(5000), 60)), (std::set<std::size_t>{})) << "not learned, dropped";
  EXPECT_EQ(LearnedStations(), 4096u);
  EXPECT_EQ(StationBlocks(), 64u);
  EXPECT_EQ(forward(0, Frame(kBroadcast, Station(4096), 60)), (std::set<std::size_t>{1})) << "known ones pass";
}

}  // namespace
}  // namespace pathrelay::testing
