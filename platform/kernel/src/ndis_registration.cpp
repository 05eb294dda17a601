// Miniport registration: wrappers, characteristics, attributes, and the driver unload NDIS owns.
#include <algorithm>

#include "current_thread.h"
#include "kernel/ndis.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

// The sizes are compared first, which keeps std::equal from reading past the end of `b`. Only a to
// z are folded: "e100" equals "E100".
bool SameService(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

// The handle is the wrapper's address and is only compared. The returned pointer keeps the wrapper
// usable even if NdisTerminateWrapper takes it off the list meanwhile.
std::shared_ptr<NdisWrapper> WrapperOf(NDIS_HANDLE handle, const char* routine) {
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  for (auto& wrapper : ndis.wrappers)
    if (wrapper.get() == handle) return wrapper;
  ReportViolation(std::string(routine) + " with an unknown wrapper handle");
  return nullptr;
}

// The driver unload routine while NDIS owns the driver: halt and remove the driver's adapters, then
// let the miniport clean up.
void UnloadMiniportDriver(PDRIVER_OBJECT driver) {
  auto& ndis = ThisMachineKernel().ndis;
  std::shared_ptr<NdisWrapper> wrapper;
  std::vector<std::shared_ptr<ndis::Adapter::Record>> adapters;
  {
    std::lock_guard lock(ndis.mutex);
    auto found = std::find_if(ndis.wrappers.begin(), ndis.wrappers.end(),
                              [&](auto& w) { return w->driver == driver; });
    // After NdisTerminateWrapper the wrapper is no longer listed, and the unload then does
    // nothing: no adapter is removed and no unload handler runs.
    if (found == ndis.wrappers.end()) return;
    wrapper = *found;
    for (auto& adapter : ndis.adapters)
      if (adapter->wrapper == wrapper) adapters.push_back(adapter);
  }
  // The adapters were only collected under the lock and are removed without it, because miniport
  // code running during a removal may call routines that look its handle up through adapterOf,
  // which takes the same mutex.
  for (auto& adapter : adapters) ndis::Adapter(adapter).remove();
  // Runs once the adapters are gone but with the wrapper still listed, so the handler can still
  // use its wrapper handle. If it terminates the wrapper itself, the removal below finds nothing
  // and changes nothing.
  if (wrapper->unloadHandler) wrapper->unloadHandler(driver);
  std::lock_guard lock(ndis.mutex);
  ndis.wrappers.remove(wrapper);
}

}  // namespace

std::shared_ptr<NdisWrapper> NdisState::registeredWrapper(const std::string& service) {
  std::lock_guard lock(mutex);
  // A wrapper that was initialised but has had no successful NdisMRegisterMiniport is passed over,
  // since its characteristics are still empty.
  for (auto& wrapper : wrappers)
    if (wrapper->registered && SameService(wrapper->service, service)) return wrapper;
  return nullptr;
}

// Compares addresses without following the handle, and releases the lock before it reports.
// Callers get shared ownership, so the record outlives a removal that happens while they work with
// it.
std::shared_ptr<ndis::Adapter::Record> NdisState::adapterOf(NDIS_HANDLE handle, const char* routine) {
  {
    std::lock_guard lock(mutex);
    for (auto& adapter : adapters)
      if (adapter.get() == handle) return adapter;
  }
  ReportViolation(std::string(routine) + " with an unknown adapter handle");
  return nullptr;
}

}  // namespace kernel::detail

using kernel::detail::ThisMachineKernel;

void NdisMInitializeWrapper(PNDIS_HANDLE wrapperHandle, PVOID systemSpecific1, PVOID systemSpecific2,
                            PVOID /*systemSpecific3*/) {
  // Both arguments are used without a null check: the first must be the driver object and the
  // second its registry path as a UNICODE_STRING.
  auto driver = static_cast<PDRIVER_OBJECT>(systemSpecific1);
  const std::string path = kernel::ToUtf8(*static_cast<PUNICODE_STRING>(systemSpecific2));
  auto wrapper = std::make_shared<kernel::detail::NdisWrapper>();
  wrapper->driver = driver;
  // Keeps what follows the last backslash, so a path ending in "\Services\e100" gives "e100".
  // Without a backslash rfind returns npos, npos + 1 wraps to 0 and the whole path is kept.
  wrapper->service = path.substr(path.rfind('\\') + 1);
  // Takes over the driver's unload slot. A driver that needs cleanup of its own hands it in
  // through NdisMRegisterUnloadHandler, and it runs after the adapters have been removed.
  driver->DriverUnload = kernel::detail::UnloadMiniportDriver;
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  ndis.wrappers.push_back(wrapper);
  *wrapperHandle = wrapper.get();
}

NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE wrapperHandle, PNDIS_MINIPORT_CHARACTERISTICS characteristics,
                                  UINT characteristicsLength) {
  auto wrapper = kernel::detail::WrapperOf(wrapperHandle, "NdisMRegisterMiniport");
  if (!wrapper) return NDIS_STATUS_FAILURE;
  // The length is tested before the structure is read, and the version before the handlers, so a
  // caller with several mistakes gets the status of the first.
  if (characteristicsLength < sizeof(NDIS_MINIPORT_CHARACTERISTICS)) return NDIS_STATUS_BAD_CHARACTERISTICS;
  const auto& c = *characteristics;
  if (c.MajorNdisVersion != 4 && c.MajorNdisVersion != 5) return NDIS_STATUS_BAD_VERSION;
  // Either of the two send handlers is enough, but the other handlers named here must all be
  // present. Handlers not named may be null.
  if (!c.InitializeHandler || !c.HaltHandler || !c.QueryInformationHandler || !c.SetInformationHandler ||
      !c.ResetHandler || (!c.SendHandler && !c.SendPacketsHandler))
    return NDIS_STATUS_BAD_CHARACTERISTICS;
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  // Tested and set under one lock, so two registrations on the same wrapper cannot both succeed;
  // the later one fails and leaves the first characteristics in place.
  if (wrapper->registered) return NDIS_STATUS_FAILURE;
  wrapper->characteristics = c;
  wrapper->registered = true;
  return NDIS_STATUS_SUCCESS;
}

// A later call replaces the earlier handler, and null means that no handler runs at unload.
void NdisMRegisterUnloadHandler(NDIS_HANDLE wrapperHandle, PDRIVER_UNLOAD unloadHandler) {
  if (auto wrapper = kernel::detail::WrapperOf(wrapperHandle, "NdisMRegisterUnloadHandler")) {
    std::lock_guard lock(ThisMachineKernel().ndis.mutex);
    wrapper->unloadHandler = unloadHandler;
  }
}

void NdisTerminateWrapper(NDIS_HANDLE wrapperHandle, PVOID /*systemSpecific*/) {
  auto wrapper = kernel::detail::WrapperOf(wrapperHandle, "NdisTerminateWrapper");
  if (!wrapper) return;
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  // Drops only the list's reference. Adapters hold their wrapper too, so its characteristics stay
  // readable for as long as one of them exists.
  ndis.wrappers.remove(wrapper);
}

void NdisMSetAttributesEx(NDIS_HANDLE miniportAdapterHandle, NDIS_HANDLE miniportAdapterContext,
                          UINT checkForHangTimeInSeconds, ULONG attributeFlags, NDIS_INTERFACE_TYPE adapterType) {
  auto adapter = ThisMachineKernel().ndis.adapterOf(miniportAdapterHandle, "NdisMSetAttributesEx");
  if (!adapter) return;
  // ContextOf reads the attributes under the same mutex. The whole set is replaced on each call,
  // so nothing from an earlier call is kept.
  std::lock_guard lock(adapter->stateMutex);
  adapter->attributes =
      kernel::ndis::MiniportAttributes{miniportAdapterContext, checkForHangTimeInSeconds, attributeFlags, adapterType};
}

namespace kernel::ndis {

// Hands out a copy, so the result stays valid after the wrapper has gone; without a registered
// miniport for the service it is empty.
std::optional<NDIS_MINIPORT_CHARACTERISTICS> RegisteredMiniport(const std::string& service) {
  if (auto wrapper = detail::ThisMachineKernel().ndis.registeredWrapper(service)) return wrapper->characteristics;
  return std::nullopt;
}

}  // namespace kernel::ndis
