/*
 * Sets up and takes down two simulated PCs joined by cable chips, and reads driver state on either
 * one. Kernel calls act on the machine that a win32::MachineScope makes current, so the helpers
 * that read or change a machine's drivers open one first. Driver images are added once per suite,
 * SetUp binds the USB driver on both PCs, and plugging a chip end then creates the device that
 * Cable looks up. TearDown goes the other way, adapters before chips, and checks which drivers
 * remain loaded.
 */
#include "cable_driver_fixture.h"

#include <chrono>

#include "hhb_adapter.h"
#include "netbulk/netbulk.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "recording_driver.h"
#include "test_cable.h"
#include "winsys/machine_registry.h"

namespace nvkusb::testing {

constexpr const char* kNetDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

// The thread may run before this constructor returns. That works because thread_ is declared last
// in the class, so done_ and status_ are initialised before body can lead to a write to them.
OnMachine::OnMachine(win32::Machine& machine, std::function<NTSTATUS()> body)
    : thread_([this, &machine, body = std::move(body)] {
        win32::MachineScope scope(machine);
        // status_ is not atomic: it is stored before done_, and join() reads it only once the
        // thread has ended.
        status_ = body();
        done_ = true;
      }) {}

OnMachine::~OnMachine() {
  if (thread_.joinable()) thread_.join();
}

// May be called more than once; later calls skip the join and return the same status.
NTSTATUS OnMachine::join() {
  if (thread_.joinable()) thread_.join();
  return status_;
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    // The deadline is looked at only after the condition has failed, so a condition that already
    // holds succeeds without sleeping.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void CableDriverTest::SetUpTestSuite() {
  kernel::AddDriverImage(nvexport::Image());
  kernel::AddDriverImage(nvkusb::Image());
  kernel::AddDriverImage(netbulk::Image());
  kernel::AddDriverImage(kernel::testing::RecordingDriverImage(kLowerFilterModule));
}

void CableDriverTest::bind(KernelMachine& pc, const std::string& classGuid) {
  win32::MachineScope scope(pc.machine());
  std::vector<std::string> filters;
  if (filtered()) filters.push_back(kLowerFilterModule);
  kernel::pnp::BindDriver({kHardwareId, "nvkusb", kNvkusbModule, classGuid, filters});
}

void CableDriverTest::SetUp() {
  for (KernelMachine* pc : {&pcA, &pcB}) kernel::testing::ResetRecordingDriver(pc->machine());
  bind(pcA);
  bind(pcB);
}

void CableDriverTest::TearDown() {
  // Adapters are removed while their cables still exist; only then are the chips destroyed and the
  // miniport unloaded.
  for (auto& [pc, adapter] : adapters) {
    win32::MachineScope scope(pc->machine());
    adapter->remove();
  }
  adapters.clear();
  chips.clear();  // unplugged: the stacks are removed
  for (KernelMachine* pc : {&pcA, &pcB}) {
    win32::MachineScope scope(pc->machine());
    if (kernel::DriverLoaded(kMiniportModule)) {
      EXPECT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
    }
    EXPECT_FALSE(kernel::DriverLoaded(kNvkusbModule)) << "unloaded after its last cable";
  }
}

kernel::CableChip& CableDriverTest::newChip(USHORT revision) {
  chips.push_back(std::make_unique<kernel::CableChip>(revision));
  return *chips.back();
}

CableDevice CableDriverTest::Cable(KernelMachine& pc, int number) {
  win32::MachineScope scope(pc.machine());
  return kernel::FindDevice("\\Device\\nvkusb" + std::to_string(number));
}

kernel::pnp::Devnode CableDriverTest::Devnode(KernelMachine& pc, std::size_t devnode) {
  win32::MachineScope scope(pc.machine());
  return kernel::pnp::Devnodes().at(devnode);
}

// A missing key or a value that is not a string gives nullopt, while a value that exists but is
// empty gives an empty string. Tests rely on the difference after a removal.
std::optional<std::u16string> CableDriverTest::CreateFileName(KernelMachine& pc, std::size_t devnode) {
  const std::string key = Devnode(pc, devnode).driverKey;
  if (key.empty()) return std::nullopt;
  win32::MachineScope scope(pc.machine());
  const auto value = winsys::MachineRegistry().value(key, "CreateFileName");
  if (!value || value->type != winsys::kRegSz) return std::nullopt;
  return value->asString();
}

void CableDriverTest::startAdapter(KernelMachine& pc) {
  win32::MachineScope scope(pc.machine());
  if (!kernel::DriverLoaded(kMiniportModule)) {
    ASSERT_EQ(kernel::LoadDriver(kMiniportModule, "netbulk"), STATUS_SUCCESS);
  }
  auto adapter = kernel::ndis::Adapter::Add({"netbulk", kNetDriverKey});
  ASSERT_TRUE(adapter);
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  // Kept only once initialised, so TearDown removes just the adapters that came up.
  adapters.emplace_back(&pc, adapter);
}

int CableDriverTest::Registrations(KernelMachine& pc, CableDevice cable) {
  win32::MachineScope scope(pc.machine());
  if (!kernel::DriverLoaded(kMiniportModule)) return 0;
  netbulk::HHBAdapter* adapter = netbulk::HHBMiniportBlock->Adapter;
  if (!adapter) return 0;
  int count = 0;
  // Both under the pending-cables mutex: a unit is made from a pending cable under it.
  KeWaitForSingleObject(&adapter->PendingCablesMutex, Executive, KernelMode, FALSE, nullptr);
  for (CableDevice pending : adapter->PendingCables) count += pending == cable;
  // The mutex is taken before the spin lock because a thread must not block on a mutex while it
  // holds a spin lock.
  NdisAcquireSpinLock(&adapter->UnitListLock);
  for (netbulk::UsbUnit* unit = adapter->UnitListHead; unit; unit = unit->Next)
    count += unit->Cable == cable && !unit->Terminated;
  NdisReleaseSpinLock(&adapter->UnitListLock);
  KeReleaseMutex(&adapter->PendingCablesMutex, FALSE);
  return count;
}

bool CableDriverTest::Queued(KernelMachine& pc, CableDevice cable) {
  win32::MachineScope scope(pc.machine());
  if (!kernel::DriverLoaded(kNvkusbModule)) return false;
  const auto queued = QueuedCables();
  // Exactly one entry counts as queued, so a cable listed twice gives false.
  return std::count(queued.begin(), queued.end(), cable) == 1;
}

void JoinedCableTest::SetUp() {
  // The drivers must be bound before the ends are plugged, or the new devices would find no driver
  // for their hardware id.
  CableDriverTest::SetUp();
  chip = &newChip();
  ASSERT_TRUE(chip->end(0).plug(pcA.machine()));
  ASSERT_TRUE(chip->end(1).plug(pcB.machine()));
  cableA = Cable(pcA);
  cableB = Cable(pcB);
  ASSERT_TRUE(cableA && cableB);
}

}  // namespace nvkusb::testing
