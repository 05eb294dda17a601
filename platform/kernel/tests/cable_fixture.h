// Two machines joined by a cable chip whose ends no driver serves: the tests send URBs to each end's
// physical device themselves, configured as the cable's driver configures it.
#pragma once

#include "kernel_testing.h"
#include "usb_client.h"

namespace kernel::testing {

class CableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(chip.end(0).plug(pcA.machine()));
    ASSERT_TRUE(chip.end(1).plug(pcB.machine()));
    a = Client(pcA);
    b = Client(pcB);
  }

  static std::unique_ptr<UsbClient> Client(KernelMachine& pc) {
    auto client = std::make_unique<UsbClient>(pc.machine(), UsbClient::NewestDevice(pc.machine()));
    EXPECT_EQ(client->configure(), STATUS_SUCCESS);
    return client;
  }

  // Plugs end 1 back in after a test took it out.
  void replugB() {
    ASSERT_TRUE(chip.end(1).plug(pcB.machine()));
    b = Client(pcB);
  }

  static std::vector<UCHAR> Bytes(std::size_t count, UCHAR seed = 1) {
    std::vector<UCHAR> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<UCHAR>(seed + i * 7);
    return bytes;
  }

  KernelMachine pcA{"PC-A"};
  KernelMachine pcB{"PC-B"};
  CableChip chip;  // after the machines: unplugged before they go
  std::unique_ptr<UsbClient> a;
  std::unique_ptr<UsbClient> b;
};

}  // namespace kernel::testing
