// One bridged segment over the cable: frames put on A's NIC wire come out of B's where a learning
// bridge would send them, and only there.
#include "bridged_pcs_fixture.h"

namespace pathrelay::testing {
namespace {

using Frames = std::vector<std::vector<UCHAR>>;

TEST_F(BridgedPcsTest, FramesCrossTheCableFromNicToNicAsALearningBridgeSendsThem) {
  const Address stationA = Station(0xA);
  const Address stationB = Station(0xB);
  const auto broadcast = Frame(kBroadcast, stationA, 200, 1);
  nicA->inject(broadcast);
  ASSERT_TRUE(nicB->waitSent(1));
  EXPECT_EQ(nicB->sent(), Frames{broadcast});

  const auto answer = Frame(stationA, stationB, 1514, 2);
  nicB->inject(answer);
  ASSERT_TRUE(nicA->waitSent(1));
  EXPECT_EQ(nicA->sent(), Frames{answer});

  // A frame for a station never seen crosses nothing: the broadcast after it is what B sees next.
  nicA->inject(Frame(Station(0x99), stationA, 100, 3));
  const auto marker = Frame(kBroadcast, stationA, 120, 4);
  nicA->inject(marker);
  ASSERT_TRUE(nicB->waitSent(2));
  EXPECT_EQ(nicB->sent(), (Frames{broadcast, marker}));
  EXPECT_EQ(nicA->sent(), Frames{answer}) << "nothing came back to A's wire";
}

}  // namespace
}  // namespace pathrelay::testing
