// The bridge on one machine (kernel time scaled, violations fail the test) with test NICs: load it,
// add NICs, inject frames and see which NICs' wires they come out of, and look into its tables.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cable_pcs_fixture.h"
#include "kernel/test_nic.h"
#include "kernel_testing.h"
#include "router.h"

namespace pathrelay::testing {

using kernel::ndis::TestNic;
using netbulk::testing::Address;
using netbulk::testing::Frame;
using netbulk::testing::kBroadcast;

constexpr const char* kRootNetKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\NET";

// Station n: 00-50-56-00-hh-ll, an individual, globally administered address.
Address Station(unsigned n);
// A locally administered individual destination.
constexpr Address kLocalStation{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

// Enum\Root\NET\0001 with "Service" = "netbulk", as the network adapter's installation writes it.
void InstallCableAdapter();
// Adds the image (once per process) and loads the bridge on the calling thread's machine.
NTSTATUS LoadRouter();
// The calling thread's machine's bridge records.
RouterGlobals& Router();
// The bridge's binding to `adapter`, null when it is not bound there.
RouterBinding* BindingOf(kernel::ndis::Adapter& adapter);
std::size_t LearnedStations();
std::size_t StationBlocks();

class RouterTest : public kernel::testing::KernelTest {
 protected:
  void TearDown() override;

  // Installs the cable adapter's key and loads the bridge.
  void loadRouter();
  // NIC n (from 0) with the address 02-4E-49-43-00-nn; the bridge binds it when loaded.
  TestNic& addNic(kernel::ndis::TestNicSettings settings = {});
  // Injects `frame` on `from` and returns the NICs (by index) whose wires carry it afterwards,
  // each checked to carry it byte for byte. Sent frames are cleared first.
  std::set<std::size_t> forward(std::size_t from, const std::vector<UCHAR>& frame);
  // Makes `station` known on NIC `on` (a frame from it to a station never seen).
  void learn(unsigned station, std::size_t on);

  std::vector<std::unique_ptr<TestNic>> nics;
  bool loaded = false;
};

}  // namespace pathrelay::testing
