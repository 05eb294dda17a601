// The edge's adapters: initialise, requests, reset, halt and removal, and machine power transitions.
#include <algorithm>

#include "current_thread.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "win32/machine.h"
#include "winsys/machine_registry.h"

namespace kernel::ndis {
namespace {

using Record = Adapter::Record;

// Runs an edge call on the adapter's machine, one at a time per adapter, at PASSIVE_LEVEL.
template <class Body>
auto OnAdapter(Record& record, const char* call, Body&& body) {
  // The scope selects the adapter's machine for whichever thread calls, so the body and the
  // handlers it runs reach that machine's state. The result of the IRQL check is not used, so the
  // body runs either way.
  win32::MachineScope scope(*record.machine);
  detail::IrqlAtMost(PASSIVE_LEVEL, call);
  std::lock_guard lock(record.calls);
  return body();
}

// Null until the miniport has set its attributes. The value is copied out, so stateMutex is not
// held while a handler runs with it.
NDIS_HANDLE ContextOf(Record& record) {
  std::lock_guard lock(record.stateMutex);
  return record.attributes ? record.attributes->context : nullptr;
}

// Runs inside OnAdapter, with the adapter's call lock held. An adapter that is not Running is left
// alone, so a second halt has no effect.
void HaltLocked(Record& record) {
  if (record.currentState() != AdapterState::Running) return;
  detail::WaitForRequests(record);
  // Sends are refused before the handler runs, so no new packet can reach a miniport that is
  // halting.
  detail::StopSends(record);
  record.wrapper->characteristics.HaltHandler(ContextOf(record));
  // Checked only after the handler, which may still complete packets the miniport was holding.
  detail::CheckSendsCompleted(record);
  record.setState(AdapterState::Halted);
}

// A halted adapter may be initialised again, while a Running or Removed one is refused. On failure
// the state stays as it was, so another attempt is possible.
NDIS_STATUS InitializeLocked(Record& record) {
  const AdapterState state = record.currentState();
  if (state != AdapterState::Added && state != AdapterState::Halted) return NDIS_STATUS_ADAPTER_NOT_READY;
  {
    // Attributes from an earlier run are dropped, so ContextOf cannot hand out the old context
    // before the miniport sets a new one.
    std::lock_guard lock(record.stateMutex);
    record.attributes.reset();
  }
  NDIS_STATUS openError = NDIS_STATUS_SUCCESS;
  UINT selected = 0;
  auto& media = record.settings.media;
  // The record's address is passed twice, as the adapter handle and as the configuration context
  // that NdisOpenConfiguration later turns back into the adapter.
  const NDIS_STATUS status = record.wrapper->characteristics.InitializeHandler(
      &openError, &selected, media.empty() ? nullptr : media.data(), static_cast<UINT>(media.size()), &record,
      &record);
  if (status == NDIS_STATUS_SUCCESS) {
    {
      // Set under one lock, so whoever sees Running also finds the medium chosen in this run.
      std::lock_guard lock(record.stateMutex);
      record.selectedMedium = selected;
      record.state = AdapterState::Running;
    }
    // Gives the miniport the filter of any bindings already present, before sends are let through.
    detail::ApplyPacketFilterLocked(record);
    detail::StartSends(record);
  }
  return status;
}

RequestResult RequestLocked(Record& record, bool query, NDIS_OID oid, void* buffer, ULONG length) {
  if (record.currentState() != AdapterState::Running) return {NDIS_STATUS_ADAPTER_NOT_READY, 0, 0};
  NDIS_REQUEST request{};
  request.RequestType = query ? NdisRequestQueryInformation : NdisRequestSetInformation;
  // The set form starts with the same three fields in the same order, so filling the query form
  // serves both request types.
  request.DATA.QUERY_INFORMATION.Oid = oid;
  request.DATA.QUERY_INFORMATION.InformationBuffer = buffer;
  request.DATA.QUERY_INFORMATION.InformationBufferLength = length;
  // Both `pending` and `request` are locals, so IssueRequest must be done with them before it
  // returns.
  detail::PendingRequest pending;
  pending.request = &request;
  const NDIS_STATUS status = detail::IssueRequest(record, pending);
  return {status, pending.bytesDone, pending.bytesNeeded};
}

// Takes shared pointers under the lock and returns them, so handlers run without ndis.mutex and a
// record removed meanwhile stays alive.
std::vector<std::shared_ptr<Record>> RunningAdapters() {
  auto& ndis = detail::ThisMachineKernel().ndis;
  std::lock_guard lock(ndis.mutex);
  std::vector<std::shared_ptr<Record>> running;
  for (auto& adapter : ndis.adapters)
    if (adapter->currentState() == AdapterState::Running) running.push_back(adapter);
  return running;
}

// An adapter whose miniport answers the power capabilities query is put into D3 and stays Running;
// any other is unbound and halted.
void PowerDown(bool shutdown) {
  const char* call = shutdown ? "ShutdownAdapters" : "SuspendAdapters";
  for (auto& record : RunningAdapters()) {
    const bool managed = OnAdapter(*record, call, [&] {
      NDIS_PNP_CAPABILITIES capabilities{};
      // Only the status decides; the capabilities themselves are not looked at.
      return RequestLocked(*record, true, OID_PNP_CAPABILITIES, &capabilities, sizeof capabilities).status ==
             NDIS_STATUS_SUCCESS;
    });
    if (!managed) {
      detail::UnbindProtocols(record);
      OnAdapter(*record, call, [&] {
        HaltLocked(*record);
        // Set for a suspend, so ResumeAdapters initialises the adapter again; after a shutdown it
        // is false and the adapter stays halted.
        record->haltedForPower = !shutdown;
      });
      continue;
    }
    // Protocols hear of the change before the miniport is told to power down.
    detail::TellProtocolsPower(record, NetDeviceStateD3);
    OnAdapter(*record, call, [&] {
      ULONG state = NdisDeviceStateD3;
      RequestLocked(*record, false, OID_PNP_SET_POWER, &state, sizeof state);
      record->poweredDown = true;
    });
  }
}

}  // namespace

Adapter::Adapter(std::shared_ptr<Record> record) : record_(std::move(record)) {}
Adapter::~Adapter() = default;

// Returns null when no wrapper is registered for the service. The new adapter is only listed, not
// initialised.
std::shared_ptr<Adapter> Adapter::Add(AdapterSettings settings) {
  auto& ndis = detail::ThisMachineKernel().ndis;
  auto wrapper = ndis.registeredWrapper(settings.service);
  if (!wrapper) return nullptr;
  {
    std::lock_guard lock(ndis.mutex);
    // Counts each adapter added on the machine, named or not: if the third has the service "net"
    // and no name, it becomes "\Device\net3".
    const std::string number = std::to_string(++ndis.adaptersAdded);
    if (settings.name.empty()) settings.name = "\\Device\\" + settings.service + number;
    if (settings.instanceName.empty()) settings.instanceName = settings.service + " adapter " + number;
  }
  try {
    winsys::MachineRegistry().createKey(settings.driverKey);
  } catch (const winsys::RegistryError&) {
    // The configuration then cannot be opened; the miniport deals with that.
  }
  auto record = std::make_shared<Record>();
  record->machine = &win32::Machine::current();
  record->settings = std::move(settings);
  record->wrapper = std::move(wrapper);
  // Locked a second time rather than throughout, so the registry is not touched under ndis.mutex.
  std::lock_guard lock(ndis.mutex);
  ndis.adapters.push_back(record);
  return std::make_shared<Adapter>(record);
}

NDIS_STATUS Adapter::initialize() {
  const NDIS_STATUS status = OnAdapter(*record_, "Adapter::initialize", [&] { return InitializeLocked(*record_); });
  // Binding happens after OnAdapter has returned, so the adapter's call lock is not held by it.
  if (status == NDIS_STATUS_SUCCESS) detail::BindProtocols(record_);
  return status;
}

void Adapter::halt() {
  // Protocols are unbound first, while the miniport is still running.
  detail::UnbindProtocols(record_);
  OnAdapter(*record_, "Adapter::halt", [&] { HaltLocked(*record_); });
}

void Adapter::remove() {
  detail::UnbindProtocols(record_);
  OnAdapter(*record_, "Adapter::remove", [&] {
    HaltLocked(*record_);
    record_->setState(AdapterState::Removed);
  });
  // Reached through the record's machine and not the current one, because the scope opened by
  // OnAdapter has ended and the caller may belong to another machine.
  auto& ndis = record_->machine->local<detail::MachineKernel>().ndis;
  std::lock_guard lock(ndis.mutex);
  ndis.adapters.remove(record_);
}

RequestResult Adapter::query(NDIS_OID oid, void* buffer, ULONG length) {
  return OnAdapter(*record_, "Adapter::query", [&] { return RequestLocked(*record_, true, oid, buffer, length); });
}

RequestResult Adapter::set(NDIS_OID oid, void* buffer, ULONG length) {
  return OnAdapter(*record_, "Adapter::set", [&] { return RequestLocked(*record_, false, oid, buffer, length); });
}

NDIS_STATUS Adapter::reset(BOOLEAN* addressingReset) {
  return OnAdapter(*record_, "Adapter::reset", [&] {
    if (record_->currentState() != AdapterState::Running) return NDIS_STATUS_ADAPTER_NOT_READY;
    BOOLEAN ignored = FALSE;
    return record_->wrapper->characteristics.ResetHandler(addressingReset ? addressingReset : &ignored,
                                                          ContextOf(*record_));
  });
}

AdapterState Adapter::state() const { return record_->currentState(); }
const AdapterSettings& Adapter::settings() const { return record_->settings; }
// The same address the miniport received as its adapter handle.
NDIS_HANDLE Adapter::handle() const { return record_.get(); }
void Adapter::setOpensPend(bool pend) { record_->opensPend = pend; }
void Adapter::failCloses(int count) { record_->closesToFail = count; }

UINT Adapter::selectedMedium() const {
  std::lock_guard lock(record_->stateMutex);
  return record_->selectedMedium;
}

std::optional<MiniportAttributes> Adapter::attributes() const {
  std::lock_guard lock(record_->stateMutex);
  return record_->attributes;
}

void SuspendAdapters() { PowerDown(false); }
void ShutdownAdapters() { PowerDown(true); }

// Goes over all adapters, not just the running ones, since those halted for power are not Running.
void ResumeAdapters() {
  auto& ndis = detail::ThisMachineKernel().ndis;
  std::vector<std::shared_ptr<Record>> adapters;
  {
    std::lock_guard lock(ndis.mutex);
    adapters.assign(ndis.adapters.begin(), ndis.adapters.end());
  }
  for (auto& record : adapters) {
    // Carries the outcome out of the locked body, so protocols are bound or resumed after the lock
    // is released.
    enum { Nothing, Initialised, Woken } done = Nothing;
    OnAdapter(*record, "ResumeAdapters", [&] {
      if (record->haltedForPower) {
        // Cleared before the attempt, so an adapter that fails to initialise is not tried again by
        // the next resume.
        record->haltedForPower = false;
        if (InitializeLocked(*record) == NDIS_STATUS_SUCCESS) done = Initialised;
      } else if (record->poweredDown && record->currentState() == AdapterState::Running) {
        ULONG state = NdisDeviceStateD0;
        RequestLocked(*record, false, OID_PNP_SET_POWER, &state, sizeof state);
        done = Woken;
      }
      record->poweredDown = false;
    });
    if (done == Initialised) detail::BindProtocols(record);
    if (done == Woken) detail::ResumeProtocols(record);
  }
}

}  // namespace kernel::ndis
