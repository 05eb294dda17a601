// The edge's data path: bound protocols, sends and their completions, receive and status indications,
// and the transfer of an indicated frame's rest.
#include <string>

#include "current_thread.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "win32/machine.h"

namespace kernel::detail {
namespace {

using Record = ndis::Adapter::Record;

// The indication the calling thread is inside, if any: NdisTransferData is valid only there.
struct Indication {
  const ndis::Adapter::Record* record = nullptr;
  NDIS_HANDLE context = nullptr;
};
// Each thread has its own, so indications on different threads do not disturb one another. The
// default has a null record, which matches no adapter.
thread_local Indication tIndication;

NDIS_HANDLE ContextOf(Record& record) {
  std::lock_guard lock(record.stateMutex);
  return record.attributes ? record.attributes->context : nullptr;
}

std::shared_ptr<Record> AdapterRecordOf(NDIS_HANDLE handle, const char* routine) {
  return ThisMachineKernel().ndis.adapterOf(handle, routine);
}

using PendingPackets = std::map<PNDIS_PACKET, std::shared_ptr<ndis::Binding>>;

// A packet the miniport completes: the binding it was handed over for, taken off `which` of its
// adapter's pending maps; null (after a violation) when it is not there.
std::shared_ptr<ndis::Binding> TakePending(NDIS_HANDLE handle, PNDIS_PACKET packet, PendingPackets Record::*which,
                                           const char* routine) {
  // A raised IRQL is reported but does not stop the completion.
  IrqlAtMost(DISPATCH_LEVEL, routine);
  auto record = AdapterRecordOf(handle, routine);
  if (!record) return nullptr;
  std::lock_guard lock(record->pendingMutex);
  // `which` selects either the sends or the transfers; pendingMutex guards both maps.
  auto& pending = (*record).*which;
  auto found = pending.find(packet);
  if (found == pending.end()) {
    ReportViolation(std::string(routine) + " for a packet that is not pending there (completed twice?)");
    return nullptr;
  }
  // Taken out of the map with its reference, so the binding stays alive for the caller's callback
  // even if it is unbound meanwhile. The callback runs after this lock is released.
  auto binding = std::move(found->second);
  pending.erase(found);
  // An entry has gone, so threads waiting to close look again.
  if (record->closersWaiting) record->transfersDone.notify_all();
  return binding;
}

// The calls run with bindingsMutex held shared, so several indications can proceed side by side. A
// callback must not bind, unbind or change a packet filter on the same adapter, since those take
// the lock exclusively and would wait for the callback itself.
template <class Call>
void ForEachBinding(Record& record, Call&& call) {
  std::shared_lock lock(record.bindingsMutex);
  for (auto& binding : record.bindings) call(*binding);
}

}  // namespace

// Sends the miniport the union of the bindings' filters: 0x1 and 0x4 give 0x5. Without bindings no
// request is made.
void ApplyPacketFilterLocked(Record& record) {
  PendingRequest pending;
  {
    std::shared_lock lock(record.bindingsMutex);
    if (record.bindings.empty()) return;
    for (auto& binding : record.bindings) pending.filter |= binding->filter;
  }
  NDIS_REQUEST request{};
  request.RequestType = NdisRequestSetInformation;
  request.DATA.SET_INFORMATION.Oid = OID_GEN_CURRENT_PACKET_FILTER;
  // The buffer is a field of `pending`, so it lives as long as the request it belongs to.
  request.DATA.SET_INFORMATION.InformationBuffer = &pending.filter;
  request.DATA.SET_INFORMATION.InformationBufferLength = sizeof pending.filter;
  pending.request = &request;
  IssueRequest(record, pending);
}

ULONG RecordBindingFilter(ndis::Binding& binding, ULONG filter) {
  Record& record = *binding.record;
  // The filter is stored and the union formed under one exclusive lock, so two bindings changing
  // theirs at once cannot both miss the other's value. Bits still wanted by another binding stay
  // set when this one drops them.
  std::unique_lock lock(record.bindingsMutex);
  binding.filter = filter;
  ULONG combined = 0;
  for (auto& other : record.bindings) combined |= other->filter;
  return combined;
}

NDIS_STATUS SendOnBinding(ndis::Binding& binding, PNDIS_PACKET packet) {
  Record& record = *binding.record;
  // Held shared until the handler has returned, so sends run in parallel with each other but
  // StopSends waits for them.
  std::shared_lock sending(record.sending);
  if (!record.acceptingSends) return NDIS_STATUS_ADAPTER_NOT_READY;
  {
    // Noted before the handler runs: the miniport may complete it on another thread at once.
    std::lock_guard lock(record.pendingMutex);
    // The entry holds a reference to the binding until the packet completes. A packet already in
    // the map keeps its first entry, and the second send fails without reaching the miniport.
    if (!record.pending.emplace(packet, binding.shared_from_this()).second) {
      ReportViolation("a packet sent again while still pending");
      return NDIS_STATUS_FAILURE;
    }
  }
  const NDIS_STATUS status = record.wrapper->characteristics.SendHandler(ContextOf(record), packet, 0);
  // With a final status the packet is finished here: the caller learns the result from the return
  // value, and sendComplete is not called for it.
  if (status != NDIS_STATUS_PENDING) {
    std::lock_guard lock(record.pendingMutex);
    // Nothing left to erase means NdisMSendComplete has already taken the packet, so it was
    // completed twice.
    if (record.pending.erase(packet) == 0)
      ReportViolation("a packet completed by the miniport and also answered with a final status");
  }
  return status;
}

void StopSends(Record& record) {
  // Exclusive, so this waits for sends that are inside the miniport's handler. Once it returns,
  // new ones get NDIS_STATUS_ADAPTER_NOT_READY until StartSends.
  std::unique_lock lock(record.sending);
  record.acceptingSends = false;
}

void StartSends(Record& record) {
  std::unique_lock lock(record.sending);
  record.acceptingSends = true;
}

void CheckSendsCompleted(Record& record) {
  std::lock_guard lock(record.pendingMutex);
  if (!record.pending.empty())
    ReportViolation(std::to_string(record.pending.size()) + " sent packet(s) never completed by the miniport of " +
                    record.settings.service);
  // Lets go of the bindings the lost packets held, and keeps stale entries from clashing with
  // sends after a restart.
  record.pending.clear();
}

}  // namespace kernel::detail

namespace kernel::ndis {

// The binding's address is its handle. The adapter's list owns the binding, while the binding
// points back to the record without owning it.
NDIS_HANDLE Adapter::bind(std::shared_ptr<Protocol> protocol) {
  auto binding = std::make_shared<Binding>();
  binding->record = record_.get();
  binding->protocol = std::move(protocol);
  std::unique_lock lock(record_->bindingsMutex);
  record_->bindings.push_back(binding);
  return binding.get();
}

// Packets still pending keep their own reference, so a binding with sends under way is freed only
// when the last of them completes.
void Adapter::unbind(NDIS_HANDLE handle) {
  std::unique_lock lock(record_->bindingsMutex);
  record_->bindings.remove_if([&](auto& binding) { return binding.get() == handle; });
}

// The miniport has one filter for all bindings, so it is sent the union and not `filter` alone.
// The handle must belong to a live binding, as it is used without a search.
NDIS_STATUS Adapter::setPacketFilter(NDIS_HANDLE handle, ULONG filter) {
  ULONG combined = detail::RecordBindingFilter(*static_cast<Binding*>(handle), filter);
  return set(OID_GEN_CURRENT_PACKET_FILTER, &combined, sizeof combined).status;
}

NDIS_STATUS Adapter::send(NDIS_HANDLE handle, PNDIS_PACKET packet) {
  win32::MachineScope scope(*record_->machine);
  detail::IrqlAtMost(DISPATCH_LEVEL, "Adapter::send");
  // The reference is copied and the list lock released before sending, so the miniport's handler
  // does not run under bindingsMutex and an unbind on another thread cannot free the binding.
  std::shared_ptr<Binding> binding;
  {
    std::shared_lock lock(record_->bindingsMutex);
    for (auto& candidate : record_->bindings)
      if (candidate.get() == handle) binding = candidate;
  }
  if (!binding) {
    ReportViolation("Adapter::send with an unknown binding");
    return NDIS_STATUS_FAILURE;
  }
  return detail::SendOnBinding(*binding, packet);
}

std::size_t Adapter::pendingSends() const {
  std::lock_guard lock(record_->pendingMutex);
  return record_->pending.size();
}

}  // namespace kernel::ndis

using kernel::detail::AdapterRecordOf;
using Record = kernel::ndis::Adapter::Record;

// The protocol is called after pendingMutex is released and the packet is off the map, so it may
// send the same packet again from the callback.
void NdisMSendComplete(NDIS_HANDLE miniportAdapterHandle, PNDIS_PACKET packet, NDIS_STATUS status) {
  if (auto binding = kernel::detail::TakePending(miniportAdapterHandle, packet, &Record::pending, "NdisMSendComplete"))
    binding->protocol->sendComplete(packet, status);
}

void NdisMEthIndicateReceive(NDIS_HANDLE miniportAdapterHandle, NDIS_HANDLE miniportReceiveContext,
                             PVOID headerBuffer, UINT headerBufferSize, PVOID lookaheadBuffer,
                             UINT lookaheadBufferSize, UINT packetSize) {
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) kernel::ReportViolation("NdisMEthIndicateReceive below DISPATCH_LEVEL");
  auto record = AdapterRecordOf(miniportAdapterHandle, "NdisMEthIndicateReceive");
  if (!record) return;
  // Saved and put back at the end, so an indication nested inside another on the same thread
  // leaves the outer one in force afterwards.
  const kernel::detail::Indication outer = kernel::detail::tIndication;
  kernel::detail::tIndication = kernel::detail::Indication{record.get(), miniportReceiveContext};
  kernel::detail::ForEachBinding(*record, [&](kernel::ndis::Binding& binding) {
    // The binding's address is the handle the protocol passes back to NdisTransferData while it is
    // in this call.
    binding.protocol->receive(&binding, miniportReceiveContext, static_cast<const UCHAR*>(headerBuffer),
                              headerBufferSize, static_cast<const UCHAR*>(lookaheadBuffer), lookaheadBufferSize,
                              packetSize);
  });
  kernel::detail::tIndication = outer;
}

// Records no indication of its own, so this callback does not make NdisTransferData valid.
void NdisMEthIndicateReceiveComplete(NDIS_HANDLE miniportAdapterHandle) {
  kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "NdisMEthIndicateReceiveComplete");
  if (auto record = AdapterRecordOf(miniportAdapterHandle, "NdisMEthIndicateReceiveComplete"))
    kernel::detail::ForEachBinding(*record, [](kernel::ndis::Binding& binding) { binding.protocol->receiveComplete(); });
}

void NdisMIndicateStatus(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS generalStatus, PVOID statusBuffer,
                         UINT statusBufferSize) {
  kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "NdisMIndicateStatus");
  if (auto record = AdapterRecordOf(miniportAdapterHandle, "NdisMIndicateStatus"))
    kernel::detail::ForEachBinding(*record, [&](kernel::ndis::Binding& binding) {
      binding.protocol->status(generalStatus, statusBuffer, statusBufferSize);
    });
}

void NdisMIndicateStatusComplete(NDIS_HANDLE miniportAdapterHandle) {
  kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "NdisMIndicateStatusComplete");
  if (auto record = AdapterRecordOf(miniportAdapterHandle, "NdisMIndicateStatusComplete"))
    kernel::detail::ForEachBinding(*record, [](kernel::ndis::Binding& binding) { binding.protocol->statusComplete(); });
}

// Fetches the part of a frame that was not in the lookahead, from within the protocol's receive
// callback.
void NdisTransferData(PNDIS_STATUS status, NDIS_HANDLE bindingHandle, NDIS_HANDLE macReceiveContext,
                      UINT byteOffset, UINT bytesToTransfer, PNDIS_PACKET packet, PUINT bytesTransferred) {
  *bytesTransferred = 0;
  auto* binding = static_cast<kernel::ndis::Binding*>(bindingHandle);
  const auto& indication = kernel::detail::tIndication;
  // Both the adapter and the receive context must match the indication this thread is inside. A
  // call after receive has returned, or from another thread, fails here without reaching the
  // miniport.
  if (!binding || indication.record != binding->record || indication.context != macReceiveContext) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  auto& record = *binding->record;
  // The handler is optional; a miniport without one gets NDIS_STATUS_NOT_SUPPORTED returned on its
  // behalf.
  const auto handler = record.wrapper->characteristics.TransferDataHandler;
  if (!handler) {
    *status = NDIS_STATUS_NOT_SUPPORTED;
    return;
  }
  {
    // Noted before the handler runs: a pending transfer may complete on another thread at once.
    std::lock_guard lock(record.pendingMutex);
    record.transfers[packet] = binding->shared_from_this();
  }
  *status = handler(packet, bytesTransferred, kernel::detail::ContextOf(record), macReceiveContext, byteOffset,
                    bytesToTransfer);
  // The transfer is already finished, so the caller has its result in `status` and
  // `bytesTransferred` and transferComplete is not called. Threads waiting to close are woken
  // here, as TakePending does for a transfer that was pending.
  if (*status != NDIS_STATUS_PENDING) {
    std::lock_guard lock(record.pendingMutex);
    record.transfers.erase(packet);
    if (record.closersWaiting) record.transfersDone.notify_all();
  }
}

// Ends a transfer that was answered with NDIS_STATUS_PENDING; one that is not on the map is
// reported and the protocol is not called.
void NdisMTransferDataComplete(NDIS_HANDLE miniportAdapterHandle, PNDIS_PACKET packet, NDIS_STATUS status,
                               UINT bytesTransferred) {
  if (auto binding =
          kernel::detail::TakePending(miniportAdapterHandle, packet, &Record::transfers, "NdisMTransferDataComplete"))
    binding->protocol->transferComplete(packet, status, bytesTransferred);
}
