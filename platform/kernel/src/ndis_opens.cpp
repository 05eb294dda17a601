// A registered protocol's opens of adapters: open and close (at once or pending), requests, sends and
// the adapter's instance name. An open is a binding of the edge like a probe's, so indications,
// sends, transfers, requests and their completions take one path for both.
#include <algorithm>

#include "current_thread.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "win32/machine.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

using Record = ndis::Adapter::Record;
using ndis::Binding;

constexpr ULONG kInstanceNameTag = PoolTag("NDnm");

// The edge's side of an open: every call goes to the protocol's handler with its context.
class ProtocolOpen : public ndis::Protocol {
 public:
  // Both arguments are held for the life of the open: the handler table by value, the context as
  // the bare handle that goes first into each handler call.
  ProtocolOpen(const NDIS_PROTOCOL_CHARACTERISTICS& handlers, NDIS_HANDLE context)
      : handlers_(handlers), context_(context) {}

  // The edge's binding handle is dropped, because the protocol knows the open by its own context.
  // The const_casts only fit the handler's older signature, and what the handler returns is
  // ignored.
  void receive(NDIS_HANDLE, NDIS_HANDLE receiveContext, const UCHAR* header, UINT headerSize, const UCHAR* lookahead,
               UINT lookaheadSize, UINT packetSize) override {
    handlers_.ReceiveHandler(context_, receiveContext, const_cast<UCHAR*>(header), headerSize,
                             const_cast<UCHAR*>(lookahead), lookaheadSize, packetSize);
  }
  void receiveComplete() override { handlers_.ReceiveCompleteHandler(context_); }
  void status(NDIS_STATUS status, const void* buffer, UINT size) override {
    handlers_.StatusHandler(context_, status, const_cast<void*>(buffer), size);
  }
  void statusComplete() override { handlers_.StatusCompleteHandler(context_); }
  void sendComplete(PNDIS_PACKET packet, NDIS_STATUS status) override {
    handlers_.SendCompleteHandler(context_, packet, status);
  }
  void transferComplete(PNDIS_PACKET packet, NDIS_STATUS status, UINT bytesTransferred) override {
    handlers_.TransferDataCompleteHandler(context_, packet, status, bytesTransferred);
  }
  void requestComplete(NDIS_REQUEST* request, NDIS_STATUS status) override {
    handlers_.RequestCompleteHandler(context_, request, status);
  }

 private:
  const NDIS_PROTOCOL_CHARACTERISTICS handlers_;
  const NDIS_HANDLE context_;
};

// Turns a caller's handle back into the binding. NdisOpenAdapter hands out the raw Binding pointer
// and sets its owner, so a null handle or an ownerless binding is reported and gives null. The
// owner is read through the handle, which must therefore still point at a live Binding.
Binding* BindingOf(NDIS_HANDLE handle, const char* routine) {
  auto* binding = static_cast<Binding*>(handle);
  if (!binding || !binding->owner) {
    ReportViolation(std::string(routine) + " with a handle that is no protocol's open");
    return nullptr;
  }
  return binding;
}

// Compares names without regard to case and passes over adapters that are not running, so a
// stopped adapter does not hide a running one of the same name. The shared_ptr returned keeps the
// record alive once the list's lock is gone.
std::shared_ptr<Record> RunningAdapterNamed(std::u16string_view name) {
  auto& ndis = ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  for (auto& record : ndis.adapters) {
    const std::u16string own = winsys::Utf8ToUtf16(record->settings.name);
    // UNICODE_STRING lengths are in bytes and need no terminator: "eth0" is 4 units, so 8 bytes.
    // The comparison only reads, which is why the const_casts do no harm.
    UNICODE_STRING a{static_cast<USHORT>(own.size() * 2), static_cast<USHORT>(own.size() * 2),
                     const_cast<PWSTR>(own.data())};
    UNICODE_STRING b{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                     const_cast<PWSTR>(name.data())};
    if (RtlEqualUnicodeString(&a, &b, TRUE) && record->currentState() == ndis::AdapterState::Running) return record;
  }
  return nullptr;
}

// The list's shared_ptr is what keeps the binding alive behind the raw handle once the open has
// returned.
void Link(Record& record, const std::shared_ptr<Binding>& binding) {
  std::unique_lock lock(record.bindingsMutex);
  record.bindings.push_back(binding);
}

// Ends an open: waits for the indications running on the adapter, forgets the binding, then waits
// for the transfers those indications began. Sends still in the miniport are the protocol's fault.
void Close(Record& record, Binding& binding) {
  {
    std::unique_lock lock(record.bindingsMutex);
    // This drops the list's reference, so the caller must hold one of its own: the binding is
    // still compared and used below.
    record.bindings.remove_if([&](auto& candidate) { return candidate.get() == &binding; });
  }
  auto ofBinding = [&](auto& entry) { return entry.second.get() == &binding; };
  std::unique_lock lock(record.pendingMutex);
  if (const auto sends = std::count_if(record.pending.begin(), record.pending.end(), ofBinding))
    ReportViolation("NdisCloseAdapter with " + std::to_string(sends) + " send(s) still in the miniport");
  ++record.closersWaiting;
  // The predicate is tested before sleeping, so an open without transfers closes at once. The wait
  // gives up pendingMutex while it sleeps, and closersWaiting changes only with that mutex held.
  record.transfersDone.wait(
      lock, [&] { return std::none_of(record.transfers.begin(), record.transfers.end(), ofBinding); });
  --record.closersWaiting;
}

}  // namespace

// Runs the job on a new system thread of the given machine. The scope comes first because
// ThisMachineKernel() is looked up below. False means the job has not run and never will, and both
// callers here then do the work themselves on the calling thread.
bool RunOnSystemThread(win32::Machine& machine, std::function<void()> job) {
  win32::MachineScope scope(machine);
  // A thread start takes a single PVOID, so the job travels as a heap object. The new thread owns
  // it if creation succeeds; otherwise it is deleted here.
  auto* owned = new std::function<void()>(std::move(job));
  const NTSTATUS status = ThisMachineKernel().threads.create(
      nullptr,
      [](PVOID context) {
        // Frees the job when it ends, and with it the references its lambda captured.
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(context));
        (*run)();
      },
      owned);
  if (NT_SUCCESS(status)) return true;
  delete owned;
  return false;
}

}  // namespace kernel::detail

using kernel::detail::ThisMachineKernel;

// Checks IRQL, protocol, adapter and medium in that order and builds the binding only when all
// hold, so a failed open leaves a null handle and nothing to undo. The handle is stored before the
// open can pend, since the completion handler may run before this call returns.
void NdisOpenAdapter(PNDIS_STATUS status, PNDIS_STATUS openErrorStatus, PNDIS_HANDLE ndisBindingHandle,
                     PUINT selectedMediumIndex, PNDIS_MEDIUM mediumArray, UINT mediumArraySize,
                     NDIS_HANDLE ndisProtocolHandle, NDIS_HANDLE protocolBindingContext, PNDIS_STRING adapterName,
                     UINT /*openOptions*/, PSTRING /*addressingInformation*/) {
  *openErrorStatus = NDIS_STATUS_SUCCESS;
  *ndisBindingHandle = nullptr;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisOpenAdapter")) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  auto protocol = ThisMachineKernel().ndis.protocolOf(ndisProtocolHandle, "NdisOpenAdapter");
  if (!protocol) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  auto record = kernel::detail::RunningAdapterNamed(adapterName ? kernel::View(*adapterName) : u"");
  if (!record) {
    *status = NDIS_STATUS_ADAPTER_NOT_FOUND;
    return;
  }
  const NDIS_MEDIUM medium = record->settings.media.at(record->selectedMedium);
  const NDIS_MEDIUM* end = mediumArray + mediumArraySize;
  // The index reported is a position in the caller's array, not in the adapter's list: for an
  // Ethernet adapter, {NdisMediumWan, NdisMedium802_3} gives 1. A null array counts as no match.
  const NDIS_MEDIUM* found = mediumArray ? std::find<const NDIS_MEDIUM*>(mediumArray, end, medium) : end;
  if (found == end) {
    *status = NDIS_STATUS_UNSUPPORTED_MEDIA;
    return;
  }
  *selectedMediumIndex = static_cast<UINT>(found - mediumArray);
  auto binding = std::make_shared<kernel::ndis::Binding>();
  // A raw pointer, so the pending job below captures the record's shared_ptr as well to keep it
  // alive until it has run.
  binding->record = record.get();
  binding->protocol = std::make_shared<kernel::detail::ProtocolOpen>(protocol->characteristics, protocolBindingContext);
  binding->owner = protocol;
  binding->bindingContext = protocolBindingContext;
  *ndisBindingHandle = binding.get();
  // With opensPend set, the open finishes on another thread. If that thread cannot be started,
  // control falls through and the open succeeds at once, without a call to the completion handler.
  if (record->opensPend &&
      kernel::detail::RunOnSystemThread(*record->machine, [record, binding] {
        // Linked before the protocol is told, so the open is already in the adapter's list when
        // the handler starts to use it.
        kernel::detail::Link(*record, binding);
        binding->owner->characteristics.OpenAdapterCompleteHandler(binding->bindingContext, NDIS_STATUS_SUCCESS,
                                                                   NDIS_STATUS_SUCCESS);
      })) {
    *status = NDIS_STATUS_PENDING;
    return;
  }
  kernel::detail::Link(*record, binding);
  *status = NDIS_STATUS_SUCCESS;
}

void NdisCloseAdapter(PNDIS_STATUS status, NDIS_HANDLE ndisBindingHandle) {
  auto* binding = kernel::detail::BindingOf(ndisBindingHandle, "NdisCloseAdapter");
  if (!binding || !kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisCloseAdapter")) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  auto& record = *binding->record;
  // Takes one planned failure if any is left: with closesToFail at 2, two closes fail and the
  // third goes through. A lost exchange reloads left and the loop tests it again, so racing closes
  // cannot push the count below zero. A failed close leaves the binding linked and its handle
  // valid.
  for (int left = record.closesToFail; left > 0;) {
    if (!record.closesToFail.compare_exchange_weak(left, left - 1)) continue;
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  // The binding lives on in the close's own hands until the protocol has been told.
  auto keep = binding->shared_from_this();
  // opensPend governs closes too. The captured reference keeps the binding, its owner and its
  // context valid until the completion handler has returned.
  if (record.opensPend && kernel::detail::RunOnSystemThread(*record.machine, [keep] {
        kernel::detail::Close(*keep->record, *keep);
        keep->owner->characteristics.CloseAdapterCompleteHandler(keep->bindingContext, NDIS_STATUS_SUCCESS);
      })) {
    *status = NDIS_STATUS_PENDING;
    return;
  }
  kernel::detail::Close(record, *binding);
  *status = NDIS_STATUS_SUCCESS;
}

// Wraps the caller's request in a PendingRequest and issues it to the adapter. The wrapper is
// freed on each path out of here except the pending one.
void NdisRequest(PNDIS_STATUS status, NDIS_HANDLE ndisBindingHandle, PNDIS_REQUEST ndisRequest) {
  auto* binding = kernel::detail::BindingOf(ndisBindingHandle, "NdisRequest");
  if (!binding || !kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisRequest")) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  auto& record = *binding->record;
  auto pending = std::make_unique<kernel::detail::PendingRequest>();
  // Holds the binding for as long as the request is under way.
  pending->from = binding->shared_from_this();
  pending->request = ndisRequest;
  auto& set = ndisRequest->DATA.SET_INFORMATION;
  // A packet filter is not passed on just as the caller gave it: RecordBindingFilter notes it for
  // this binding, and the value it returns goes along in the wrapper, marked by combinedFilter.
  if (ndisRequest->RequestType == NdisRequestSetInformation && set.Oid == OID_GEN_CURRENT_PACKET_FILTER) {
    // The length is checked before the ULONG is read. A 2-byte buffer gives BytesRead 0,
    // BytesNeeded 4 and an invalid length status.
    if (set.InformationBufferLength < sizeof(ULONG)) {
      set.BytesRead = 0;
      set.BytesNeeded = sizeof(ULONG);
      *status = NDIS_STATUS_INVALID_LENGTH;
      return;
    }
    pending->combinedFilter = true;
    pending->filter = kernel::detail::RecordBindingFilter(*binding, *static_cast<ULONG*>(set.InformationBuffer));
  }
  // Held over both the state check and the issue, so requests from two threads go out one after
  // the other.
  std::lock_guard calls(record.calls);
  if (record.currentState() != kernel::ndis::AdapterState::Running) {
    *status = NDIS_STATUS_ADAPTER_NOT_READY;
    return;
  }
  *status = kernel::detail::IssueRequest(record, *pending);
  // A pending request is its completion's to free.
  if (*status == NDIS_STATUS_PENDING) pending.release();
}

void NdisSend(PNDIS_STATUS status, NDIS_HANDLE ndisBindingHandle, PNDIS_PACKET packet) {
  kernel::detail::IrqlAtMost(DISPATCH_LEVEL, "NdisSend");
  auto* binding = kernel::detail::BindingOf(ndisBindingHandle, "NdisSend");
  *status = binding ? kernel::detail::SendOnBinding(*binding, packet) : NDIS_STATUS_FAILURE;
}

// Returns a fresh pool copy that the caller owns and gives back with NdisFreeString. A name of 5
// units takes 12 bytes: Length is 10, and MaximumLength 12 with the terminator.
NDIS_STATUS NdisQueryAdapterInstanceName(PNDIS_STRING adapterInstanceName, NDIS_HANDLE ndisBindingHandle) {
  auto* binding = kernel::detail::BindingOf(ndisBindingHandle, "NdisQueryAdapterInstanceName");
  if (!binding) return NDIS_STATUS_FAILURE;
  const std::u16string name = winsys::Utf8ToUtf16(binding->record->settings.instanceName);
  const SIZE_T bytes = (name.size() + 1) * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, bytes, kernel::detail::kInstanceNameTag));
  if (!buffer) return NDIS_STATUS_RESOURCES;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  adapterInstanceName->Buffer = buffer;
  adapterInstanceName->Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  adapterInstanceName->MaximumLength = static_cast<USHORT>(bytes);
  return NDIS_STATUS_SUCCESS;
}

// MaximumLength serves as the block's size, so it must still be the value set at allocation.
void NdisFreeString(NDIS_STRING string) { NdisFreeMemory(string.Buffer, string.MaximumLength, 0); }
