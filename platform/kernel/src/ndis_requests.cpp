// The one request path into a miniport, for the edge's own requests, the probes' and the registered
// protocols': one request in the miniport at a time, answered at once or completed later.
#include "current_thread.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"

namespace kernel::detail {
namespace {

using Record = ndis::Adapter::Record;

// The context is null until the miniport has called NdisMSetAttributesEx. It is read afresh for
// each request.
NDIS_HANDLE ContextOf(Record& record) {
  std::lock_guard lock(record.stateMutex);
  return record.attributes ? record.attributes->context : nullptr;
}

// Copies what the miniport reported into the caller's request.
void FillRequest(PendingRequest& pending) {
  NDIS_REQUEST& request = *pending.request;
  // DATA is a union, so the request type decides which counters may be written. Any type other
  // than a set is treated as a query.
  if (request.RequestType == NdisRequestSetInformation) {
    request.DATA.SET_INFORMATION.BytesRead = pending.bytesDone;
    request.DATA.SET_INFORMATION.BytesNeeded = pending.bytesNeeded;
  } else {
    request.DATA.QUERY_INFORMATION.BytesWritten = pending.bytesDone;
    request.DATA.QUERY_INFORMATION.BytesNeeded = pending.bytesNeeded;
  }
}

void CompleteRequest(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS status, bool query, const char* routine) {
  // The result is not used: the completion goes on at whatever level the miniport called, because
  // a waiter may depend on it.
  IrqlAtMost(DISPATCH_LEVEL, routine);
  auto record = ThisMachineKernel().ndis.adapterOf(miniportAdapterHandle, routine);
  if (!record) return;
  PendingRequest* pending = nullptr;
  {
    std::lock_guard lock(record->requestMutex);
    pending = record->request;
    // The equality catches a completion of the wrong kind. With a set pending, the left side is
    // true; NdisMQueryInformationComplete passes true for `query`, the two are equal, and the call
    // is a violation.
    if (!pending || (pending->request->RequestType == NdisRequestSetInformation) == query) {
      ReportViolation(std::string(routine) + " without such a request pending");
      return;
    }
    record->request = nullptr;
    FillRequest(*pending);
    pending->status = status;
    pending->done = true;
    // All waiters are woken because one condition variable serves two purposes: callers waiting
    // for the adapter's free slot and the issuer waiting for its own request to be done.
    record->requestDone.notify_all();
    // The edge's own request is the waiter's from here on.
    if (!pending->from) return;
  }
  // From a pending answer on, a protocol's request is owned here, so its issuer must have
  // allocated it with new. The protocol is told with requestMutex released, so that it can issue
  // its next request from the completion.
  std::unique_ptr<PendingRequest> owned(pending);
  owned->from->protocol->requestComplete(owned->request, status);
}

}  // namespace

NDIS_STATUS IssueRequest(Record& record, PendingRequest& pending) {
  // A protocol's pending request belongs to its completion, which may come before the handler returns.
  const bool waitHere = !pending.from;
  {
    std::unique_lock lock(record.requestMutex);
    record.requestDone.wait(lock, [&] { return record.request == nullptr; });
    record.request = &pending;
  }
  NDIS_REQUEST& request = *pending.request;
  const auto& miniport = record.wrapper->characteristics;
  const bool set = request.RequestType == NdisRequestSetInformation;
  auto handler = set ? miniport.SetInformationHandler : miniport.QueryInformationHandler;
  // Sets and queries alike are read through QUERY_INFORMATION, since the OID, buffer and length
  // lie at the same place in both members of the union.
  void* buffer = pending.combinedFilter ? &pending.filter : request.DATA.QUERY_INFORMATION.InformationBuffer;
  const ULONG length =
      pending.combinedFilter ? sizeof pending.filter : request.DATA.QUERY_INFORMATION.InformationBufferLength;
  // Called without requestMutex, because the miniport may complete the request from inside the
  // handler and CompleteRequest takes that mutex.
  const NDIS_STATUS status = handler(ContextOf(record), request.DATA.QUERY_INFORMATION.Oid, buffer, length,
                                     &pending.bytesDone, &pending.bytesNeeded);
  std::unique_lock lock(record.requestMutex);
  if (status != NDIS_STATUS_PENDING) {
    if (record.request != &pending) ReportViolation("a request completed by the miniport and also answered");
    record.request = nullptr;
    record.requestDone.notify_all();
    FillRequest(pending);
    pending.status = status;
    return status;
  }
  // For a protocol the completion may already have freed `pending`, so nothing past this point may
  // touch it; that is also why `waitHere` was worked out before the handler ran.
  if (!waitHere) return status;
  // Waits for this request's own flag and not for an empty slot, since another caller may fill the
  // slot again before this thread wakes.
  record.requestDone.wait(lock, [&] { return pending.done; });
  return pending.status;
}

// Only sees that the slot is empty at that moment and does not keep new requests out; the caller
// has to prevent those.
void WaitForRequests(Record& record) {
  std::unique_lock lock(record.requestMutex);
  record.requestDone.wait(lock, [&] { return record.request == nullptr; });
}

}  // namespace kernel::detail

void NdisMQueryInformationComplete(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS status) {
  kernel::detail::CompleteRequest(miniportAdapterHandle, status, true, "NdisMQueryInformationComplete");
}

void NdisMSetInformationComplete(NDIS_HANDLE miniportAdapterHandle, NDIS_STATUS status) {
  kernel::detail::CompleteRequest(miniportAdapterHandle, status, false, "NdisMSetInformationComplete");
}
