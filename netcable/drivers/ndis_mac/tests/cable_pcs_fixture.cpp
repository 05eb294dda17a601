/*
 * Builds simulated PCs, joins them in pairs through cable chips and takes them down again with
 * leak checks. addPc() brings one PC up as far as a running adapter with a probe bound to it, and
 * join() then plugs a chip into two such PCs. The sending helpers work through the probe, while
 * Counter(), Context() and Units() look into the driver itself. The driver's globals belong to one
 * machine, so code that reads them first enters that PC's MachineScope.
 */
#include "cable_pcs_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "kernel/pnp.h"
#include "netbulk/netbulk.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "winsys/machine_registry.h"

namespace netbulk::testing {
namespace {

constexpr const char* kDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
constexpr const char* kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kHardwareId = "USB\\VID_3D91&PID_0C47";

// Lowest byte first: 0x0102 becomes 02 01 00 00.
void PutWord(std::vector<UCHAR>& bytes, ULONG value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<UCHAR>(value >> (8 * i)));
}

}  // namespace

// The whole frame is filled first and the header written over it, so the seed shows only in the
// payload: with seed 1, byte 14 is 1 + 14 * 7 = 99. The bounds checks allow frames shorter than a
// header.
std::vector<UCHAR> Frame(const Address& destination, const Address& source, std::size_t size, UCHAR seed) {
  std::vector<UCHAR> frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<UCHAR>(seed + i * 7);
  for (std::size_t i = 0; i < 6 && i < size; ++i) frame[i] = destination[i];
  for (std::size_t i = 0; i < 6 && 6 + i < size; ++i) frame[6 + i] = source[i];
  if (size >= 14) frame[12] = 0x08, frame[13] = 0x00;
  return frame;
}

// The count is written as given, not taken from the frames, so a caller can build a block whose
// count does not match its contents.
std::vector<UCHAR> Block(const std::vector<std::vector<UCHAR>>& frames, ULONG count) {
  std::vector<UCHAR> block;
  PutWord(block, count);
  for (const auto& frame : frames) {
    PutWord(block, static_cast<ULONG>(frame.size()));
    block.insert(block.end(), frame.begin(), frame.end());
  }
  return block;
}

void CablePcsTest::SetUpTestSuite() {
  kernel::AddDriverImage(nvexport::Image());
  kernel::AddDriverImage(nvkusb::Image());
  kernel::AddDriverImage(netbulk::Image());
}

Pc& CablePcsTest::addPc(const std::string& name, double clockScale) {
  pcs.push_back(std::make_unique<Pc>(name, clockScale));
  Pc& pc = *pcs.back();
  win32::MachineScope scope(pc.machine());
  kernel::pnp::BindDriver({kHardwareId, "nvkusb", kNvkusbModule, kUsbClass, {}});
  // The PC is already in the list here, so the last byte starts at 1 and differs between the PCs
  // of a test.
  pc.address = {0x00, 0xAA, 0x00, 0x00, 0x00, static_cast<UCHAR>(pcs.size())};
  EXPECT_EQ(kernel::LoadDriver(kMiniportModule, "netbulk"), STATUS_SUCCESS);
  pc.adapter = kernel::ndis::Adapter::Add({"netbulk", kDriverKey});
  char text[13];
  // Each pass writes two digits and a terminator that the next pass overwrites, hence 13
  // characters for 12 digits. The second PC gets 00AA00000002, which is in the registry before
  // initialize() runs.
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", pc.address[i]);
  std::u16string address(text, text + 12);
  EXPECT_EQ(winsys::MachineRegistry().setValue(kDriverKey, "NetworkAddress", winsys::RegistryValue::String(address)),
            winsys::RegistryStatus::Ok);
  EXPECT_EQ(pc.adapter->initialize(), NDIS_STATUS_SUCCESS);
  pc.probe = kernel::ndis::NdisProbe::Bind(*pc.adapter);
  EXPECT_EQ(pc.probe->setFilter(kUsualFilter), NDIS_STATUS_SUCCESS);
  return pc;
}

kernel::CableChip& CablePcsTest::join(Pc& a, Pc& b, USHORT revision,
                                      const std::function<void(kernel::CableChip&)>& prepare) {
  chips.push_back(std::make_unique<kernel::CableChip>(revision));
  kernel::CableChip& chip = *chips.back();
  if (prepare) prepare(chip);
  EXPECT_TRUE(chip.end(0).plug(a.machine()));
  EXPECT_TRUE(chip.end(1).plug(b.machine()));
  return chip;
}

void CablePcsTest::TearDown() {
  // Two passes, because a chip joins two PCs: all adapters are removed before the chips go, and
  // the drivers are unloaded and their pool blocks counted only after that. The machines are
  // destroyed last, since the checks still run on them.
  for (auto& pc : pcs) {
    win32::MachineScope scope(pc->machine());
    pc->adapter->remove();
    EXPECT_EQ(pc->adapter->pendingSends(), 0u);
    pc->probe->close();
  }
  chips.clear();
  for (auto& pc : pcs) {
    win32::MachineScope scope(pc->machine());
    EXPECT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
    EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u) << pc->machine().name();
    EXPECT_EQ(kernel::LivePoolBlocks(PoolTag("Wdm ")), 0u) << pc->machine().name();
  }
  pcs.clear();
}

bool CablePcsTest::WaitConnects(Pc& pc, std::size_t count) { return pc.probe->waitStatus(NDIS_STATUS_MEDIA_CONNECT, count); }

NDIS_STATUS CablePcsTest::SendAndComplete(Pc& from, const std::vector<UCHAR>& frame, const std::vector<UINT>& split) {
  // The completion is found by position: after two earlier ones this waits for three and reads
  // index 2. No other send may be outstanding on this PC, or its completion could take that place.
  // NDIS_STATUS_PENDING as the result means that the wait ran out.
  const std::size_t before = from.probe->completions().size();
  const NDIS_STATUS status = from.probe->send(frame, split);
  if (status != NDIS_STATUS_PENDING) return status;
  if (!from.probe->waitCompletions(before + 1)) return NDIS_STATUS_PENDING;
  return from.probe->completions()[before].status;
}

bool CablePcsTest::FramesFlow(Pc& from, Pc& to) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    // The attempt number is the seed, and 0 to 199 fits a byte, so each try looks for its own
    // frame and a late one from an earlier try does not count.
    const auto frame = Frame(to.address, from.address, 100, static_cast<UCHAR>(attempt));
    if (from.probe->send(frame) != NDIS_STATUS_PENDING) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (to.probe->waitUntil(
            [&](const NdisProbe& probe) {
              const auto seen = probe.frameBytes();
              return std::find(seen.begin(), seen.end(), frame) != seen.end();
            },
            std::chrono::milliseconds(100)))
      return true;
  }
  return false;
}

ULONG CablePcsTest::Counter(Pc& pc, NDIS_OID oid) {
  // Zeroed and 64 bits wide, so that a 4-byte answer reads as correctly as an 8-byte one.
  ULONG64 value = 0;
  win32::MachineScope scope(pc.machine());
  pc.adapter->query(oid, &value, sizeof value);
  return static_cast<ULONG>(value);
}

HHBAdapter* CablePcsTest::Context(Pc& pc) {
  win32::MachineScope scope(pc.machine());
  HHB_MINIPORT_BLOCK& block = *HHBMiniportBlock;
  // The mutex covers only the reading of the pointer; a later halt can still free the context.
  // After a halt the result is null, which Units() counts as no units.
  KeWaitForSingleObject(&block.StateMutex, Executive, KernelMode, FALSE, nullptr);
  HHBAdapter* adapter = block.Adapter;
  KeReleaseMutex(&block.StateMutex, FALSE);
  return adapter;
}

std::size_t CablePcsTest::Units(Pc& pc) {
  HHBAdapter* adapter = Context(pc);
  if (!adapter) return 0;
  win32::MachineScope scope(pc.machine());
  std::size_t count = 0;
  NdisAcquireSpinLock(&adapter->UnitListLock);
  for (UsbUnit* unit = adapter->UnitListHead; unit; unit = unit->Next) ++count;
  NdisReleaseSpinLock(&adapter->UnitListLock);
  return count;
}

}  // namespace netbulk::testing
