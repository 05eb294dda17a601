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
thread_local Indication tIndication;

NDIS_HANDLE ContextOf(Record& record) {
  std::lock_guard lock(record.stateMutex);
  return record.attributes ? record.attributes->context : nullptr;
}

std::shared_ptr<Record> AdapterRecordOf(NDIS_HANDLE handle, const char* routine) {
  return ThisMachineKernel().ndis.adapterOf(handle, routine);
}

template <class Call>
void ForEachBinding(Record& record, Call&& call) {
  std::shared_lock lock(record.bindingsMutex);
  for (auto& binding : record.bindings) call(*binding);
}

}  // namespace

void ApplyPacketFilterLocked(Record& record) {
  ULONG filter = 0;
  {
    std::shared_lock lock(record.bindingsMutex);
    if (record.bindings.empty()) return;
    for (auto& binding : record.bindings) filter |= binding->filter;
  }
  ULONG done = 0;
  ULONG needed = 0;
  record.wrapper->characteristics.SetInformationHandler(ContextOf(record), OID_GEN_CURRENT_PACKET_FILTER, &filter,
                                                        sizeof filter, &done, &needed);
}

void StopSends(Record& record) {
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
  record.pending.clear();
}

}  // namespace kernel::detail

namespace kernel::ndis {

NDIS_HANDLE Adapter::bind(std::shared_ptr<Protocol> protocol) {
  auto binding = std::make_shared<Binding>();
  binding->record = record_.get();
  binding->protocol = std::move(protocol);
  std::unique_lock lock(record_->bindingsMutex);
  record_->bindings.push_back(binding);
  return binding.get();
}

void Adapter::unbind(NDIS_HANDLE handle) {
  std::unique_lock lock(record_->bindingsMutex);
  record_->bindings.remove_if([&](auto& binding) { return binding.get() == handle; });
}

NDIS_STATUS Adapter::setPacketFilter(NDIS_HANDLE handle, ULONG filter) {
  {
    std::unique_lock lock(record_->bindingsMutex);
    for (auto& binding : record_->bindings)
      if (binding.get() == handle) binding->filter = filter;
  }
  ULONG combined = 0;
  {
    std::shared_lock lock(record_->bindingsMutex);
    for (auto& binding : record_->bindings) combined |= binding->filter;
  }
  return set(OID_GEN_CURRENT_PACKET_FILTER, &combined, sizeof combined).status;
}

NDIS_STATUS Adapter::send(NDIS_HANDLE handle, PNDIS_PACKET packet) {
  win32::MachineScope scope(*record_->machine);
  detail::IrqlAtMost(DISPATCH_LEVEL, "Adapter::send");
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
  std::shared_lock sending(record_->sending);
  if (!record_->acceptingSends) return NDIS_STATUS_ADAPTER_NOT_READY;
  {
    // Noted before the handler runs: the miniport may complete it on another thread at once.
    std::lock_guard lock(record_->pendingMutex);
    if (!record_->pending.emplace(packet, binding).second) {
      ReportViolation("a packet sent again while still pending");
      return NDIS_STATUS_FAILURE;
    }
  }
  const NDIS_STATUS status = record_->wrapper->characteristics.SendHandler(detail::ContextOf(*record_), packet, 0);
  if (status != NDIS_STATUS_PENDING) {
    std::lock_guard lock(record_->pendingMutex);
    if (record_->pending.erase(packet) == 0)
      ReportViolation("a packet completed by the miniport and also answered with a final status");
  }
  return status;
}

std::size_t Adapter::pendingSends() const {
  std::lock_guard lock(record_->pendingMutex);
  return record_->pending.size();
}

}  // namespace kernel::ndis

using kernel::detail::AdapterRecordOf;

void NdisMSendComplete(NDIS_HANDLE miniportAdapterHandle, PNDIS_PACKET packet, NDIS_STATUS status) {
  kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "NdisMSendComplete");
  auto record = AdapterRecordOf(miniportAdapterHandle, "NdisMSendComplete");
  if (!record) return;
  std::shared_ptr<kernel::ndis::Binding> binding;
  {
    std::lock_guard lock(record->pendingMutex);
    auto found = record->pending.find(packet);
    if (found == record->pending.end()) {
      kernel::ReportViolation("NdisMSendComplete for a packet that is not pending (completed twice?)");
      return;
    }
    binding = std::move(found->second);
    record->pending.erase(found);
  }
  binding->protocol->sendComplete(packet, status);
}

void NdisMEthIndicateReceive(NDIS_HANDLE miniportAdapterHandle, NDIS_HANDLE miniportReceiveContext,
                             PVOID headerBuffer, UINT headerBufferSize, PVOID lookaheadBuffer,
                             UINT lookaheadBufferSize, UINT packetSize) {
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) kernel::ReportViolation("NdisMEthIndicateReceive below DISPATCH_LEVEL");
  auto record = AdapterRecordOf(miniportAdapterHandle, "NdisMEthIndicateReceive");
  if (!record) return;
  const kernel::detail::Indication outer = kernel::detail::tIndication;
  kernel::detail::tIndication = kernel::detail::Indication{record.get(), miniportReceiveContext};
  kernel::detail::ForEachBinding(*record, [&](kernel::ndis::Binding& binding) {
    binding.protocol->receive(&binding, miniportReceiveContext, static_cast<const UCHAR*>(headerBuffer),
                              headerBufferSize, static_cast<const UCHAR*>(lookaheadBuffer), lookaheadBufferSize,
                              packetSize);
  });
  kernel::detail::tIndication = outer;
}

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

void NdisTransferData(PNDIS_STATUS status, NDIS_HANDLE bindingHandle, NDIS_HANDLE macReceiveContext,
                      UINT byteOffset, UINT bytesToTransfer, PNDIS_PACKET packet, PUINT bytesTransferred) {
  *bytesTransferred = 0;
  auto* binding = static_cast<kernel::ndis::Binding*>(bindingHandle);
  const auto& indication = kernel::detail::tIndication;
  if (!binding || indication.record != binding->record || indication.context != macReceiveContext) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  auto& record = *binding->record;
  const auto handler = record.wrapper->characteristics.TransferDataHandler;
  if (!handler) {
    *status = NDIS_STATUS_NOT_SUPPORTED;
    return;
  }
  *status = handler(packet, bytesTransferred, kernel::detail::ContextOf(record), macReceiveContext, byteOffset,
                    bytesToTransfer);
}
