/*
 * Sets up the registry key and the driver image, drives frames through the test NICs, and reads
 * the bridge's own records to check the outcome. A test loads the bridge first, then adds NICs,
 * and then calls forward() or learn(), which is itself a forward() whose result is dropped. The
 * lookups go through Router(), so they need a loaded bridge, and they take the bridge's own spin
 * locks because its lists can change on other threads.
 */
#include "router_fixture.h"

#include <mutex>

#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace pathrelay::testing {

// Just the low 16 bits of n count: Station(4096) ends in 10-00, and Station(65537) would equal
// Station(1).
Address Station(unsigned n) {
  return {0x00, 0x50, 0x56, 0x00, static_cast<UCHAR>(n >> 8), static_cast<UCHAR>(n)};
}

void InstallCableAdapter() {
  auto& registry = winsys::MachineRegistry();
  const std::string key = std::string(kRootNetKey) + "\\0001";
  ASSERT_EQ(registry.createKey(key), winsys::RegistryStatus::Ok);
  ASSERT_EQ(registry.setValue(key, "Service", winsys::RegistryValue::String(u"netbulk")), winsys::RegistryStatus::Ok);
}

NTSTATUS LoadRouter() {
  static std::once_flag image;
  std::call_once(image, [] { kernel::AddDriverImage(Image()); });
  return kernel::LoadDriver(kRouterModule, kRouterService);
}

RouterGlobals& Router() { return **Globals; }

// Matches by device name. The lock is dropped before the return, so the pointer holds just as long
// as nothing unbinds that adapter.
RouterBinding* BindingOf(kernel::ndis::Adapter& adapter) {
  const std::u16string name = winsys::Utf8ToUtf16(adapter.settings().name);
  RouterGlobals& router = Router();
  RouterBinding* found = nullptr;
  NdisAcquireSpinLock(&router.BindingsLock);
  for (PLIST_ENTRY link = router.Bindings.Flink; link != &router.Bindings; link = link->Flink) {
    RouterBinding* binding = CONTAINING_RECORD(link, RouterBinding, Links);
    // DeviceNameLength is in bytes, hence the division by 2 for UTF-16 units.
    if (std::u16string_view(binding->DeviceName, binding->DeviceNameLength / 2) == name) found = binding;
  }
  NdisReleaseSpinLock(&router.BindingsLock);
  return found;
}

// Adds up the used entries block by block, whereas StationBlocks() reads the bridge's own counter.
std::size_t LearnedStations() {
  RouterGlobals& router = Router();
  std::size_t count = 0;
  NdisAcquireSpinLock(&router.StationLock);
  for (PLIST_ENTRY link = router.StationBlocks.Flink; link != &router.StationBlocks; link = link->Flink)
    count += CONTAINING_RECORD(link, StationBlock, Links)->Used;
  NdisReleaseSpinLock(&router.StationLock);
  return count;
}

std::size_t StationBlocks() {
  RouterGlobals& router = Router();
  NdisAcquireSpinLock(&router.StationLock);
  const std::size_t count = router.StationBlockCount;
  NdisReleaseSpinLock(&router.StationLock);
  return count;
}

void RouterTest::TearDown() {
  // The NICs go first, while the bridge is still loaded; the memory check makes sense only after
  // the unload.
  nics.clear();
  if (loaded) {
    EXPECT_EQ(kernel::UnloadDriver(kRouterModule), STATUS_SUCCESS);
    EXPECT_EQ(kernel::LivePoolBlocks(kNdisUntaggedTag), 0u) << "the bridge's NDIS memory";
  }
}

void RouterTest::loadRouter() {
  InstallCableAdapter();
  // On failure this leaves the function with `loaded` still false, so TearDown does not unload a
  // driver that did not load.
  ASSERT_EQ(LoadRouter(), STATUS_SUCCESS);
  loaded = true;
}

TestNic& RouterTest::addNic(kernel::ndis::TestNicSettings settings) {
  // Replaces any address the caller passed. The index is the count before the NIC is added.
  settings.address = {0x02, 0x4E, 0x49, 0x43, 0x00, static_cast<UCHAR>(nics.size())};
  nics.push_back(TestNic::Add(settings));
  return *nics.back();
}

// Reads the wires right after inject() without waiting, so it suits sends that complete by then.
// The receiving NIC is checked as well, which exposes a frame sent back to its own wire.
std::set<std::size_t> RouterTest::forward(std::size_t from, const std::vector<UCHAR>& frame) {
  for (auto& nic : nics) nic->clearSent();
  nics[from]->inject(frame);
  std::set<std::size_t> reached;
  for (std::size_t i = 0; i < nics.size(); ++i) {
    const auto sent = nics[i]->sent();
    if (sent.empty()) continue;
    reached.insert(i);
    EXPECT_EQ(sent.size(), 1u) << "NIC " << i;
    EXPECT_EQ(sent.front(), frame) << "NIC " << i << " carries the frame byte for byte";
  }
  return reached;
}

// Station(0xFFFF) serves as the unknown destination, so tests must not teach the bridge that
// number.
void RouterTest::learn(unsigned station, std::size_t on) {
  forward(on, Frame(Station(0xFFFF), Station(station), 60, static_cast<UCHAR>(station)));
}

}  // namespace pathrelay::testing
