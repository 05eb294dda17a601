// A machine's NDIS edge: registered miniports (one per wrapper), adapters and open configurations.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kernel/ndis_edge.h"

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

class NdisState {
 public:
  std::mutex mutex;
  std::list<std::shared_ptr<NdisWrapper>> wrappers;
  std::list<std::shared_ptr<ndis::Adapter::Record>> adapters;
  std::map<NdisConfiguration*, std::unique_ptr<NdisConfiguration>> configurations;

  std::size_t openConfigurations() {
    std::lock_guard lock(mutex);
    return configurations.size();
  }
  // The wrapper registered for `service` (compared without regard to case), else nullptr.
  std::shared_ptr<NdisWrapper> registeredWrapper(const std::string& service);
  // The adapter behind a handle NDIS gave the miniport; nullptr (after a violation) when unknown.
  std::shared_ptr<ndis::Adapter::Record> adapterOf(NDIS_HANDLE handle, const char* routine);
};

}  // namespace kernel::detail

namespace kernel::ndis {

// One protocol bound to an adapter; its address is the binding handle.
struct Binding {
  Adapter::Record* record;
  std::shared_ptr<Protocol> protocol;
  ULONG filter = 0;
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
  std::map<PNDIS_PACKET, std::shared_ptr<Binding>> pending;  // sent, not completed yet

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

}  // namespace kernel::detail
