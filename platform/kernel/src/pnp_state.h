// A machine's Plug and Play: driver bindings and devnodes; the bus side of arrivals and departures.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pnp.h"

namespace kernel::detail {

struct DevnodeRecord {
  std::string instanceId;
  std::vector<std::string> hardwareIds;
  std::optional<pnp::DriverBinding> binding;
  std::string driverKey;  // full key path; empty when the devnode has none
  PDEVICE_OBJECT pdo = nullptr;  // referenced while present
  pnp::DevnodeState state = pnp::DevnodeState::NoDriver;
  NTSTATUS lastStatus = STATUS_SUCCESS;
};

class PnpState {
 public:
  // Lock order: `operations` (held across a whole operation, which calls drivers) before `mutex`
  // (the records only; nothing is called out while it is held).
  std::recursive_mutex operations;
  std::mutex mutex;
  std::vector<pnp::DriverBinding> bindings;
  std::vector<std::shared_ptr<DevnodeRecord>> devnodes;
  std::atomic<std::size_t> failPowerRequests{0};
  std::atomic<bool> asleep{false};
};

// A bus reports a device: its physical device object (made by the bus, named or not), its instance
// id and its hardware ids, most specific first. The calling thread's machine is the bus's.
void DeviceArrived(PDEVICE_OBJECT pdo, const std::string& instanceId, const std::vector<std::string>& hardwareIds);
// The device is gone: its stack is removed (the bus deletes the physical device on REMOVE).
void DeviceLeft(PDEVICE_OBJECT pdo);
// The registry key of a devnode (PLUGPLAY_REGKEY_DRIVER or _DEVICE), if it has one.
std::optional<std::string> DevnodeKey(const std::string& instanceId, ULONG keyType);

}  // namespace kernel::detail
