// Registered protocols and the machine's binding manager: BindAdapter for every running adapter and
// each new one, UnbindAdapter before an adapter halts or goes away and when the protocol deregisters,
// and the PnP events that tell the protocols about an adapter's power.
#include <algorithm>

#include "current_thread.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

using Record = ndis::Adapter::Record;
using ndis::Binding;

// Holds the bindings lock only for the search; the returned pointer keeps the binding alive once
// the lock is dropped. Owners are compared by address, so a probe's binding, whose owner is null,
// does not match a registered protocol.
std::shared_ptr<Binding> OpenOf(Record& record, const RegisteredProtocol* protocol) {
  std::shared_lock lock(record.bindingsMutex);
  for (auto& binding : record.bindings)
    if (binding->owner.get() == protocol) return binding;
  return nullptr;
}

// Returns a copy, so a caller can walk the adapters with ndis.mutex free. The handlers run during
// such a walk can lead back into lookups that take this mutex, and the copied pointers keep each
// record alive meanwhile.
std::vector<std::shared_ptr<Record>> Adapters() {
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  return {ndis.adapters.begin(), ndis.adapters.end()};
}

std::vector<std::shared_ptr<RegisteredProtocol>> Protocols() {
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  return {ndis.protocols.begin(), ndis.protocols.end()};
}

// Only the letters a to z are folded, so "tcpip" finds "TCPIP" while accented letters must match
// exactly. Registration does not refuse a name already in use; of two equal names the one
// registered first is found.
std::shared_ptr<RegisteredProtocol> ProtocolNamed(const std::string& name) {
  const std::u16string wanted = winsys::Utf8ToUtf16(name);
  for (auto& protocol : Protocols()) {
    const auto& own = protocol->name;
    if (own.size() == wanted.size() && std::equal(own.begin(), own.end(), wanted.begin(), [](char16_t a, char16_t b) {
          return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
        }))
      return protocol;
  }
  return nullptr;
}

// Under the binding manager.
void BindLocked(RegisteredProtocol& protocol, const std::shared_ptr<Record>& record) {
  // Skipping an adapter that is not running or is already open for this protocol lets
  // registration, adapter start and resume go over the same pairs without binding one twice.
  if (record->currentState() != ndis::AdapterState::Running || OpenOf(*record, &protocol)) return;
  std::u16string name = winsys::Utf8ToUtf16(record->settings.name);
  // The lengths in a UNICODE_STRING count bytes in 16 bits: a name of 5 characters gives 10. The
  // cap 0xFFFE is the largest even value that fits, so the cast cannot wrap and no character is
  // cut in half.
  const auto bytes = static_cast<USHORT>(std::min<std::size_t>(name.size() * sizeof(WCHAR), 0xFFFE));
  // Points into the local string, so the name is valid only while the handler runs; a protocol
  // that wants it later has to copy it.
  UNICODE_STRING deviceName{bytes, bytes, name.data()};
  NDIS_STATUS status = NDIS_STATUS_SUCCESS;
  // The status is looked at only for a pending answer. Whether the protocol really bound shows in
  // the adapter's bindings, which is where BindProtocol looks afterwards.
  protocol.characteristics.BindAdapterHandler(&status, record.get(), &deviceName, nullptr, nullptr);
  if (status == NDIS_STATUS_PENDING) ReportViolation("BindAdapter answered NDIS_STATUS_PENDING, which is not offered");
}

// Under the binding manager; true when the protocol has no open on the adapter afterwards.
bool UnbindLocked(RegisteredProtocol& protocol, const std::shared_ptr<Record>& record) {
  NDIS_HANDLE context = nullptr;
  {
    // The inner scope lets go of the binding before the handler runs, so this function does not
    // keep alive an open that the handler is about to close. Only the context is carried out.
    auto open = OpenOf(*record, &protocol);
    if (!open) return true;
    context = open->bindingContext;
  }
  NDIS_STATUS status = NDIS_STATUS_SUCCESS;
  protocol.characteristics.UnbindAdapterHandler(&status, context, record.get());
  if (status == NDIS_STATUS_PENDING)
    ReportViolation("UnbindAdapter answered NDIS_STATUS_PENDING, which is not offered");
  // Judged by the bindings and not by the status: a handler that reports success but leaves its
  // open in place still yields false.
  return !OpenOf(*record, &protocol);
}

// The event points at the parameter `state`, so its buffer is valid only during the call. A
// protocol without a PnP handler yields NDIS_STATUS_NOT_SUPPORTED, which TellProtocolsPower treats
// as a refusal, so such a protocol is unbound when the adapter goes to sleep.
NDIS_STATUS PowerEvent(RegisteredProtocol& protocol, NDIS_HANDLE context, NET_DEVICE_POWER_STATE state) {
  NET_PNP_EVENT event{};
  event.NetEvent = NetEventSetPower;
  event.Buffer = &state;
  event.BufferLength = sizeof state;
  return protocol.characteristics.PnPEventHandler ? protocol.characteristics.PnPEventHandler(context, &event)
                                                  : NDIS_STATUS_NOT_SUPPORTED;
}

}  // namespace

// The handle is only compared as an address and not dereferenced, so a wrong one does no harm
// here. The lock ends with the inner scope, before the violation is reported.
std::shared_ptr<RegisteredProtocol> NdisState::protocolOf(NDIS_HANDLE handle, const char* routine) {
  {
    std::lock_guard lock(mutex);
    for (auto& protocol : protocols)
      if (protocol.get() == handle) return protocol;
  }
  ReportViolation(std::string(routine) + " with an unknown protocol handle");
  return nullptr;
}

void BindProtocols(const std::shared_ptr<Record>& record) {
  // NdisRegisterProtocol adds to the list under this same lock, so a new protocol is either in the
  // copy walked here or binds to the adapter itself afterwards. The adapter must already be in the
  // Running state, or BindLocked skips it.
  std::lock_guard manager(ThisMachineKernel().ndis.bindingManager);
  for (auto& protocol : Protocols()) BindLocked(*protocol, record);
}

// The results are dropped: a protocol that keeps its open stays in the adapter's bindings, and the
// caller is not told.
void UnbindProtocols(const std::shared_ptr<Record>& record) {
  std::lock_guard manager(ThisMachineKernel().ndis.bindingManager);
  for (auto& protocol : Protocols()) UnbindLocked(*protocol, record);
}

void TellProtocolsPower(const std::shared_ptr<Record>& record, NET_DEVICE_POWER_STATE state) {
  std::lock_guard manager(ThisMachineKernel().ndis.bindingManager);
  for (auto& protocol : Protocols()) {
    NDIS_HANDLE context = nullptr;
    // The pointer to the open lives only as long as this if statement, so it is gone before the
    // event or an unbind runs. Protocols without an open on the adapter are not told.
    if (auto open = OpenOf(*record, protocol.get()))
      context = open->bindingContext;
    else
      continue;
    if (PowerEvent(*protocol, context, state) == NDIS_STATUS_SUCCESS) continue;
    // A refusal matters only on the way down; for NetDeviceStateD0 it is ignored. A protocol is
    // remembered only if its open has really gone, since one that is still bound needs no new bind
    // on resume.
    if (state != NetDeviceStateD0 && UnbindLocked(*protocol, record)) record->unboundForPower.push_back(protocol);
  }
}

void ResumeProtocols(const std::shared_ptr<Record>& record) {
  // Comes before the manager is locked below, because this call takes the same non-recursive
  // mutex. It also means that protocols bound again below get a fresh open and no power event for
  // it.
  TellProtocolsPower(record, NetDeviceStateD0);
  std::lock_guard manager(ThisMachineKernel().ndis.bindingManager);
  // Takes the list over so that the next sleep starts with an empty one. The entries are weak, so
  // a protocol deregistered in the meantime fails to lock and is passed over.
  auto unbound = std::move(record->unboundForPower);
  record->unboundForPower.clear();
  for (auto& weak : unbound)
    if (auto protocol = weak.lock()) BindLocked(*protocol, record);
}

}  // namespace kernel::detail

using kernel::detail::ThisMachineKernel;

// The outcome goes to `status`, and the handle is cleared first so that each failing path leaves
// it null.
void NdisRegisterProtocol(PNDIS_STATUS status, PNDIS_HANDLE ndisProtocolHandle,
                          PNDIS_PROTOCOL_CHARACTERISTICS protocolCharacteristics, UINT characteristicsLength) {
  *ndisProtocolHandle = nullptr;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisRegisterProtocol")) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  // Checked before any field is read, because a shorter structure would be read past its end. A
  // longer one is accepted.
  if (characteristicsLength < sizeof(NDIS_PROTOCOL_CHARACTERISTICS)) {
    *status = NDIS_STATUS_BAD_CHARACTERISTICS;
    return;
  }
  const auto& c = *protocolCharacteristics;
  if (c.MajorNdisVersion != 4 && c.MajorNdisVersion != 5) {
    *status = NDIS_STATUS_BAD_VERSION;
    return;
  }
  // BindLocked and UnbindLocked call their handlers without a null check and rely on this test.
  // PnPEventHandler is not required here, which is why its callers check it themselves.
  if (!c.Name.Buffer || c.Name.Length == 0 || !c.OpenAdapterCompleteHandler || !c.CloseAdapterCompleteHandler ||
      !c.SendCompleteHandler || !c.TransferDataCompleteHandler || !c.ResetCompleteHandler ||
      !c.RequestCompleteHandler || !c.ReceiveHandler || !c.ReceiveCompleteHandler || !c.StatusHandler ||
      !c.StatusCompleteHandler || !c.BindAdapterHandler || !c.UnbindAdapterHandler) {
    *status = NDIS_STATUS_BAD_CHARACTERISTICS;
    return;
  }
  auto protocol = std::make_shared<kernel::detail::RegisteredProtocol>();
  protocol->characteristics = c;
  protocol->name.assign(kernel::View(c.Name));
  // The name lives in the registration, not in the caller's memory.
  protocol->characteristics.Name = {};
  auto& ndis = ThisMachineKernel().ndis;
  // The manager is taken before ndis.mutex, the same order as in NdisDeregisterProtocol. The inner
  // lock is released before binding starts, since Adapters() takes it again.
  std::lock_guard manager(ndis.bindingManager);
  {
    std::lock_guard lock(ndis.mutex);
    ndis.protocols.push_back(protocol);
  }
  *ndisProtocolHandle = protocol.get();
  *status = NDIS_STATUS_SUCCESS;
  // The handle and the status are stored before this loop because a BindAdapter handler may
  // already use the handle while this routine is still running. Registration succeeds even if no
  // adapter gets bound.
  for (auto& record : kernel::detail::Adapters()) kernel::detail::BindLocked(*protocol, record);
}

void NdisDeregisterProtocol(PNDIS_STATUS status, NDIS_HANDLE ndisProtocolHandle) {
  auto& ndis = ThisMachineKernel().ndis;
  auto protocol = ndis.protocolOf(ndisProtocolHandle, "NdisDeregisterProtocol");
  if (!protocol || !kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisDeregisterProtocol")) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  std::lock_guard manager(ndis.bindingManager);
  bool allClosed = true;
  // UnbindLocked stands on the left of && so that it runs for every adapter. The other way round,
  // the first failure would short-circuit the rest and leave those opens untouched.
  for (auto& record : kernel::detail::Adapters()) allClosed = kernel::detail::UnbindLocked(*protocol, record) && allClosed;
  // With an open left over the protocol stays registered and its handle stays valid, so the caller
  // can try again.
  if (!allClosed) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  std::lock_guard lock(ndis.mutex);
  // Removed only after the unbinds, so that the handle can still be looked up while the handlers
  // run. The local pointer keeps the registration alive until this routine returns.
  ndis.protocols.remove(protocol);
  *status = NDIS_STATUS_SUCCESS;
}

namespace kernel::ndis {

std::vector<std::string> RegisteredProtocols() {
  std::vector<std::string> names;
  for (auto& protocol : detail::Protocols()) names.push_back(winsys::Utf16ToUtf8(protocol->name));
  return names;
}

// True means that an open exists afterwards, so a protocol that was already bound also gives true.
// An unknown name, an unknown adapter or one that is not running gives false.
bool BindProtocol(Adapter& adapter, const std::string& name) {
  auto protocol = detail::ProtocolNamed(name);
  if (!protocol) return false;
  auto record = detail::ThisMachineKernel().ndis.adapterOf(adapter.handle(), "BindProtocol");
  if (!record) return false;
  std::lock_guard manager(detail::ThisMachineKernel().ndis.bindingManager);
  detail::BindLocked(*protocol, record);
  return detail::OpenOf(*record, protocol.get()) != nullptr;
}

bool UnbindProtocol(Adapter& adapter, const std::string& name) {
  auto protocol = detail::ProtocolNamed(name);
  // A protocol that is not registered has no open, so the wish is already met; an unknown adapter
  // below is a failure instead.
  if (!protocol) return true;
  auto record = detail::ThisMachineKernel().ndis.adapterOf(adapter.handle(), "UnbindProtocol");
  if (!record) return false;
  std::lock_guard manager(detail::ThisMachineKernel().ndis.bindingManager);
  return detail::UnbindLocked(*protocol, record);
}

// Does not take the binding manager, so it can be asked while a bind is in progress, and the
// answer may be out of date as soon as it is given.
bool ProtocolBound(Adapter& adapter, const std::string& name) {
  auto protocol = detail::ProtocolNamed(name);
  if (!protocol) return false;
  auto record = detail::ThisMachineKernel().ndis.adapterOf(adapter.handle(), "ProtocolBound");
  return record && detail::OpenOf(*record, protocol.get()) != nullptr;
}

// Passes the caller's own event to the handler and returns the handler's status unchanged. Unlike
// TellProtocolsPower, a refusal here does not unbind the protocol.
NDIS_STATUS SendPnPEvent(Adapter& adapter, const std::string& name, NET_PNP_EVENT& event) {
  auto protocol = detail::ProtocolNamed(name);
  auto record = detail::ThisMachineKernel().ndis.adapterOf(adapter.handle(), "SendPnPEvent");
  if (!protocol || !record) return NDIS_STATUS_ADAPTER_NOT_FOUND;
  std::lock_guard manager(detail::ThisMachineKernel().ndis.bindingManager);
  auto open = detail::OpenOf(*record, protocol.get());
  if (!open) return NDIS_STATUS_ADAPTER_NOT_FOUND;
  if (!protocol->characteristics.PnPEventHandler) return NDIS_STATUS_NOT_SUPPORTED;
  return protocol->characteristics.PnPEventHandler(open->bindingContext, &event);
}

}  // namespace kernel::ndis
