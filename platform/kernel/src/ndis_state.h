// A machine's NDIS edge: registered miniports (one per wrapper), adapters, open configurations,
// registered protocols and their bindings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kernel/ndis_edge.h"
#include "kernel/ndis_protocol.h"

namespace kernel::ndis {
struct Binding;
}

namespace kernel::detail {

struct NdisWrapper {
  PDRIVER_OBJECT driver = nullptr;
  std::string service;
  bool registered = false;
  NDIS_MINIPORT_CHARACTERISTICS characteristics{};
  PDRIVER_UNLOAD unloadHandler = nullptr;
};

// What one NdisOpenConfiguration hands out; freed by NdisCloseConfiguration.
struct NdisConfiguration {
  std::string driverKey;
  std::list<NDIS_CONFIGURATION_PARAMETER> parameters;
  std::list<std::u16string> strings;
  std::list<std::vector<UCHAR>> bytes;
};

// A protocol registered with NdisRegisterProtocol; its address is the protocol handle.
struct RegisteredProtocol {
  NDIS_PROTOCOL_CHARACTERISTICS characteristics{};
  std::u16string name;
};

class NdisState {
 public:
  std::mutex mutex;
  std::list<std::shared_ptr<NdisWrapper>> wrappers;
  std::list<std::shared_ptr<ndis::Adapter::Record>> adapters;
  std::map<NdisConfiguration*, std::unique_ptr<NdisConfiguration>> configurations;
  std::list<std::shared_ptr<RegisteredProtocol>> protocols;
  std::size_t adaptersAdded = 0;  // numbers the adapters' made-up names
  // The binding manager: binds, unbinds and PnP events of this machine run one at a time, with no
  // other edge lock held (the protocol's handlers open, close and make requests).
  std::mutex bindingManager;

  std::size_t openConfigurations() {
    std::lock_guard lock(mutex);
    return configurations.size();
  }
  // The wrapper registered for `service` (compared without regard to case), else nullptr.
  std::shared_ptr<NdisWrapper> registeredWrapper(const std::string& service);
  // The adapter behind a handle NDIS gave the miniport; nullptr (after a violation) when unknown.
  std::shared_ptr<ndis::Adapter::Record> adapterOf(NDIS_HANDLE handle, const char* routine);
  // The registered protocol behind a protocol handle; nullptr (after a violation) when unknown.
  std::shared_ptr<RegisteredProtocol> protocolOf(NDIS_HANDLE handle, const char* routine);
};

// A request in the miniport: one per adapter at a time. `from` is the protocol's open that asked
// (its RequestComplete follows a pending answer); null for the edge's own requests, which wait.
struct PendingRequest {
  std::shared_ptr<ndis::Binding> from;
  NDIS_REQUEST* request = nullptr;
  // A packet filter set hands the miniport the OR of the bindings' filters, kept here, instead of
  // the request's own buffer.
  bool combinedFilter = false;
  ULONG filter = 0;
  ULONG bytesDone = 0;
  ULONG bytesNeeded = 0;
  bool done = false;
  NDIS_STATUS status = NDIS_STATUS_PENDING;
};

}  // namespace kernel::detail

namespace kernel::ndis {

// One protocol bound to an adapter; its address is the binding handle. The tests' probes and the
// opens of registered protocols are bindings alike.
struct Binding : std::enable_shared_from_this<Binding> {
  Adapter::Record* record = nullptr;
  std::shared_ptr<Protocol> protocol;
  ULONG filter = 0;
  std::shared_ptr<detail::RegisteredProtocol> owner;  // a registered protocol's open, else null
  NDIS_HANDLE bindingContext = nullptr;               // the owner's context for this open
};

struct Adapter::Record {
  win32::Machine* machine;
  AdapterSettings settings;
  std::shared_ptr<detail::NdisWrapper> wrapper;
  std::mutex calls;  // one call into the miniport at a time for this adapter
  std::mutex stateMutex;
  AdapterState state = AdapterState::Added;
  bool haltedForPower = false;
  bool poweredDown = false;
  UINT selectedMedium = 0;
  std::optional<MiniportAttributes> attributes;

  // The data path. Indications hold `bindingsMutex` shared; bind and unbind hold it exclusively.
  std::shared_mutex bindingsMutex;
  std::list<std::shared_ptr<Binding>> bindings;
  // Send calls hold `sending` shared; a halt holds it exclusively while it stops taking packets.
  std::shared_mutex sending;
  bool acceptingSends = false;  // under `sending`
  mutable std::mutex pendingMutex;
  std::map<PNDIS_PACKET, std::shared_ptr<Binding>> pending;    // sent, not completed yet
  std::map<PNDIS_PACKET, std::shared_ptr<Binding>> transfers;  // in NdisTransferData or pending there
  // A close waits for its binding's transfers; told only while one waits (under pendingMutex).
  std::condition_variable transfersDone;
  int closersWaiting = 0;

  // Requests: one in the miniport at a time.
  std::mutex requestMutex;
  std::condition_variable requestDone;
  detail::PendingRequest* request = nullptr;

  // Opens and closes of protocols pend and complete on a thread of their own (set by tests).
  std::atomic<bool> opensPend{false};
  std::atomic<int> closesToFail{0};
  // Protocols that refused to sleep with the adapter: bound again when it resumes.
  std::vector<std::weak_ptr<detail::RegisteredProtocol>> unboundForPower;

  AdapterState currentState() {
    std::lock_guard lock(stateMutex);
    return state;
  }
  void setState(AdapterState next) {
    std::lock_guard lock(stateMutex);
    state = next;
  }
};

}  // namespace kernel::ndis

namespace kernel::detail {

// Sets the OR of the bindings' filters on the adapter (nothing without bindings); under `calls`.
void ApplyPacketFilterLocked(ndis::Adapter::Record& record);
// The edge takes sends only between a successful initialisation and the next halt.
void StartSends(ndis::Adapter::Record& record);
void StopSends(ndis::Adapter::Record& record);
// After a halt: a packet the miniport never completed is a violation.
void CheckSendsCompleted(ndis::Adapter::Record& record);
// Hands a packet of `binding` to the miniport: the one send path of probes and protocols.
NDIS_STATUS SendOnBinding(ndis::Binding& binding, PNDIS_PACKET packet);
// Records `binding`'s filter and returns the OR of every binding's filter on its adapter.
ULONG RecordBindingFilter(ndis::Binding& binding, ULONG filter);

// The one request path: runs `pending` through the miniport (waiting while another request is in
// it). Without `pending.from` a pending answer is waited for here. Under the adapter's `calls`.
NDIS_STATUS IssueRequest(ndis::Adapter::Record& record, PendingRequest& pending);
// A halt waits until no request is in the miniport.
void WaitForRequests(ndis::Adapter::Record& record);

// The binding manager (kernel/ndis_protocols.cpp); none of these may be called under `calls`.
void BindProtocols(const std::shared_ptr<ndis::Adapter::Record>& record);
void UnbindProtocols(const std::shared_ptr<ndis::Adapter::Record>& record);
// Tells the adapter's opens that it goes to `state`; opens that refuse going to sleep are unbound
// and remembered for ResumeProtocols.
void TellProtocolsPower(const std::shared_ptr<ndis::Adapter::Record>& record, NET_DEVICE_POWER_STATE state);
void ResumeProtocols(const std::shared_ptr<ndis::Adapter::Record>& record);

// Runs `job` on a new system thread of `machine` (for completions that pend); false when no thread
// could be made.
bool RunOnSystemThread(win32::Machine& machine, std::function<void()> job);

}  // namespace kernel::detail
