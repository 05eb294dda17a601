// Two PCs joined by the cable (netbulk, the USB driver and the chip), each with the bridge loaded
// and one test NIC: a bridged segment from A's NIC wire to B's.
#pragma once

#include <memory>

#include "cable_pcs_fixture.h"
#include "router_fixture.h"

namespace pathrelay::testing {

class BridgedPcsTest : public netbulk::testing::TwoPcsFixture {
 protected:
  void SetUp() override {
    TwoPcsFixture::SetUp();
    link();
    nicA = bridge(*a);
    nicB = bridge(*b);
  }
  void TearDown() override {
    for (auto [pc, nic] : {std::pair{a, &nicA}, std::pair{b, &nicB}}) {
      win32::MachineScope scope(pc->machine());
      nic->reset();
      if (kernel::DriverLoaded(kRouterModule)) {
        EXPECT_EQ(kernel::UnloadDriver(kRouterModule), STATUS_SUCCESS);
      }
      EXPECT_EQ(kernel::LivePoolBlocks(kNdisUntaggedTag), 0u);
    }
    TwoPcsFixture::TearDown();
  }
  // Loads the bridge on `pc` (which binds its cable adapter) and adds a NIC, which it binds too.
  static std::unique_ptr<TestNic> bridge(netbulk::testing::Pc& pc) {
    win32::MachineScope scope(pc.machine());
    InstallCableAdapter();
    EXPECT_EQ(LoadRouter(), STATUS_SUCCESS);
    auto nic = TestNic::Add();
    EXPECT_TRUE(kernel::ndis::ProtocolBound(nic->adapter(), kRouterProtocolName));
    EXPECT_TRUE(kernel::ndis::ProtocolBound(*pc.adapter, kRouterProtocolName));
    return nic;
  }

  std::unique_ptr<TestNic> nicA;
  std::unique_ptr<TestNic> nicB;
};

}  // namespace pathrelay::testing
