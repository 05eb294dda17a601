// Two or three PCs in one process, each with the USB driver bound to the cable chip, the miniport's
// adapter initialised and a probe protocol bound to it; chips join them. Teardown halts and removes
// the adapters, unplugs the chips and unloads the drivers; no "Nrvl" or "Wdm " block may be left.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hhb_adapter.h"
#include "kernel/cable_chip.h"
#include "kernel/ndis_edge.h"
#include "kernel/ndis_probe.h"
#include "kernel_testing.h"

namespace netbulk::testing {

using kernel::ndis::NdisProbe;

// The 10-second bulk wait costs 100 ms of host time, the one-second unit delay 10 ms.
constexpr double kCableClockScale = 0.01;
constexpr ULONG kUsualFilter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST;
constexpr UCHAR kSetLed = 0xFA;
constexpr UCHAR kInitializeLed = 0xF9;
constexpr UCHAR kLinkUp = 0xF0;

using Address = std::array<UCHAR, 6>;
constexpr Address kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// An Ethernet frame of `size` bytes to `destination` from `source`, its payload numbered by `seed`.
std::vector<UCHAR> Frame(const Address& destination, const Address& source, std::size_t size, UCHAR seed = 0);
// A bulk block of these frames as the wire carries it (count, lengths, frames; no extra byte).
std::vector<UCHAR> Block(const std::vector<std::vector<UCHAR>>& frames, ULONG count);

struct Pc {
  Pc(const std::string& name, double clockScale) : kernel(name, clockScale) {}
  kernel::testing::KernelMachine kernel;
  std::shared_ptr<kernel::ndis::Adapter> adapter;
  std::shared_ptr<kernel::ndis::NdisProbe> probe;
  Address address{};
  win32::Machine& machine() { return kernel.machine(); }
};

class CablePcsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void TearDown() override;

  // A PC whose adapter runs with the address 00-AA-00-00-00-nn and a probe with the usual filter.
  Pc& addPc(const std::string& name, double clockScale = kCableClockScale);
  // A chip with end 0 on `a` and end 1 on `b`.
  // `prepare` runs before the ends are plugged (to set faults).
  kernel::CableChip& join(Pc& a, Pc& b, USHORT revision = kernel::CableChip::kDefaultRevision,
                          const std::function<void(kernel::CableChip&)>& prepare = {});
  // Sends numbered frames from `from` to `to` until one arrives (a cable may be reconnecting).
  static bool FramesFlow(Pc& from, Pc& to);
  // Waits until `pc` has indicated MEDIA_CONNECT `count` times in all.
  static bool WaitConnects(Pc& pc, std::size_t count = 1);
  // Sends on `from` and waits until the packet completes; its status.
  static NDIS_STATUS SendAndComplete(Pc& from, const std::vector<UCHAR>& frame, const std::vector<UINT>& split = {});
  static ULONG Counter(Pc& pc, NDIS_OID oid);
  // The adapter context and the units of `pc` (live or not).
  static HHBAdapter* Context(Pc& pc);
  static std::size_t Units(Pc& pc);

  std::deque<std::unique_ptr<Pc>> pcs;
  std::vector<std::unique_ptr<kernel::CableChip>> chips;
};

// PCs A and B; link() joins them and waits until both are connected.
class TwoPcsFixture : public CablePcsTest {
 protected:
  void SetUp() override {
    a = &addPc("PC-A");
    b = &addPc("PC-B");
  }
  void link() {
    chip = &join(*a, *b);
    ASSERT_TRUE(WaitConnects(*a));
    ASSERT_TRUE(WaitConnects(*b));
  }
  Pc* a = nullptr;
  Pc* b = nullptr;
  kernel::CableChip* chip = nullptr;
};

}  // namespace netbulk::testing
