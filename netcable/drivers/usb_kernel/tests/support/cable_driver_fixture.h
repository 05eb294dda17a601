// Two machines with the cable's drivers bound to the chip's hardware id, chips to join them, and views
// of the drivers' state for the tests: the cable devices, "CreateFileName", the queue and the
// miniport's registrations.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cable_extension.h"
#include "kernel/cable_chip.h"
#include "kernel/ndis_edge.h"
#include "kernel/pnp.h"
#include "kernel_testing.h"

namespace nvkusb::testing {

// The 10-second bulk wait costs 100 ms of host time: long enough for a reader thread to be scheduled.
constexpr double kDriverClockScale = 0.01;
constexpr const char* kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kHardwareId = "USB\\VID_3D91&PID_0C47";
constexpr const char* kLowerFilterModule = "LOWERFLT.SYS";  // the recording driver, as a lower filter

using kernel::testing::KernelMachine;

// Runs `body` on a thread of its own on `machine`; joined at the latest when it goes.
class OnMachine {
 public:
  OnMachine(win32::Machine& machine, std::function<NTSTATUS()> body);
  ~OnMachine();
  OnMachine(const OnMachine&) = delete;
  OnMachine& operator=(const OnMachine&) = delete;
  bool done() const { return done_; }
  NTSTATUS join();

 private:
  std::atomic<bool> done_{false};
  NTSTATUS status_ = STATUS_PENDING;
  std::thread thread_;
};

// Waits (host time, at most 10 s) until `condition` holds.
bool WaitUntil(const std::function<bool()>& condition);

class CableDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  // Stacks get the recording driver (recording_driver.h) as a lower filter when this says so.
  virtual bool filtered() const { return false; }
  void bind(KernelMachine& pc, const std::string& classGuid = kUsbClass);

  kernel::CableChip& newChip(USHORT revision = kernel::CableChip::kDefaultRevision);
  // "\Device\nvkusbN" on `pc`, else nullptr.
  static CableDevice Cable(KernelMachine& pc, int number = 0);
  // "CreateFileName" in the driver key of the `devnode`th devnode of `pc`, if the value exists.
  static std::optional<std::u16string> CreateFileName(KernelMachine& pc, std::size_t devnode = 0);
  static kernel::pnp::Devnode Devnode(KernelMachine& pc, std::size_t devnode = 0);
  // Loads the miniport on `pc` if needed and initialises an adapter.
  void startAdapter(KernelMachine& pc);
  // How often the running miniport of `pc` holds the cable: pending registrations and live units.
  static int Registrations(KernelMachine& pc, CableDevice cable);
  static bool Queued(KernelMachine& pc, CableDevice cable);

  KernelMachine pcA{"PC-A", kDriverClockScale};
  KernelMachine pcB{"PC-B", kDriverClockScale};
  std::vector<std::unique_ptr<kernel::CableChip>> chips;
  std::vector<std::pair<KernelMachine*, std::shared_ptr<kernel::ndis::Adapter>>> adapters;
};

// A chip joining pcA and pcB, both ends started: cableA on A, cableB on B.
class JoinedCableTest : public CableDriverTest {
 protected:
  void SetUp() override;
  kernel::CableChip* chip = nullptr;
  CableDevice cableA = nullptr;
  CableDevice cableB = nullptr;
};

}  // namespace nvkusb::testing
