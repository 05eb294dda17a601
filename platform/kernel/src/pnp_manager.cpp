// Plug and Play: devnodes, driver bindings, building, starting, stopping and removing device stacks.
#include <algorithm>
#include <cstdio>

#include "io_state.h"
#include "irp_record.h"
#include "kernel/loader.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

using pnp::DevnodeState;

constexpr std::string_view kEnumKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
constexpr std::string_view kClassKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";

PnpState& Pnp() { return ThisMachineKernel().pnp; }

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

// The device's IDs form the outer loop, so their order sets the priority: a binding for the first
// ID wins over one for the second, whichever was registered earlier. The result is a copy and can
// be used without the lock.
std::optional<pnp::DriverBinding> FindBinding(const std::vector<std::string>& hardwareIds) {
  auto& state = Pnp();
  std::lock_guard lock(state.mutex);
  for (const auto& id : hardwareIds)
    for (const auto& binding : state.bindings)
      if (SameText(binding.hardwareId, id)) return binding;
  return std::nullopt;
}

// `match` runs with the state's mutex held, so it should only compare fields. Devnodes of devices
// that have left stay in the list and can be found too.
std::shared_ptr<DevnodeRecord> FindDevnode(const std::function<bool(const DevnodeRecord&)>& match) {
  auto& state = Pnp();
  std::lock_guard lock(state.mutex);
  for (auto& devnode : state.devnodes)
    if (match(*devnode)) return devnode;
  return nullptr;
}

// State and status change under one lock, so Devnodes() cannot report a new state with an old
// status.
void SetState(DevnodeRecord& devnode, DevnodeState next, NTSTATUS status) {
  std::lock_guard lock(Pnp().mutex);
  devnode.state = next;
  devnode.lastStatus = status;
}

// The first free "NNNN" under the class key.
std::string NewDriverKey(winsys::RegistryStore& registry, const std::string& classGuid) {
  // Tries 0000 to 9999 in turn: with 0000 and 0001 present, 0002 is created at once, which claims
  // it. If all are taken the result is empty.
  for (int number = 0; number < 10000; ++number) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", number);
    const std::string relative = classGuid + "\\" + text;
    if (registry.keyExists(std::string(kClassKey) + relative)) continue;
    registry.createKey(std::string(kClassKey) + relative);
    return relative;
  }
  return {};
}

// Each value is written only when it changes: every change of the machine's registry is a file write.
void SetIfChanged(winsys::RegistryStore& registry, const std::string& key, const char* name,
                  winsys::RegistryValue value) {
  if (registry.value(key, name) != value) registry.setValue(key, name, std::move(value));
}

// Writes the devnode's key; the driver key stays with the devnode across unplug and replug.
void WriteDevnode(DevnodeRecord& devnode) {
  // Stays empty without a binding, without a class GUID or after a registry error, and DevnodeKey
  // then reports no driver key. It is collected locally so that the registry work runs without the
  // state's mutex.
  std::string driverKey;
  try {
    auto& registry = winsys::MachineRegistry();
    const std::string key = std::string(kEnumKey) + devnode.instanceId;
    registry.createKey(key);
    std::vector<std::u16string> ids;
    for (const auto& id : devnode.hardwareIds) ids.push_back(winsys::Utf8ToUtf16(id));
    SetIfChanged(registry, key, "HardwareID", winsys::RegistryValue::MultiString(ids));
    if (devnode.binding) {
      const auto& binding = *devnode.binding;
      SetIfChanged(registry, key, "Service", winsys::RegistryValue::String(winsys::Utf8ToUtf16(binding.service)));
      if (!binding.classGuid.empty()) {
        SetIfChanged(registry, key, "ClassGUID", winsys::RegistryValue::String(winsys::Utf8ToUtf16(binding.classGuid)));
        std::string relative;
        if (auto value = registry.value(key, "Driver"))
          if (auto text = value->asString()) relative = winsys::Utf16ToUtf8(*text);
        // A number recorded earlier is reused as long as its class key still exists, so a
        // replugged device finds its old settings. A missing value or a deleted key leads to a new
        // number.
        if (relative.empty() || !registry.keyExists(std::string(kClassKey) + relative)) {
          relative = NewDriverKey(registry, binding.classGuid);
          registry.setValue(key, "Driver", winsys::RegistryValue::String(winsys::Utf8ToUtf16(relative)));
        }
        if (!relative.empty()) driverKey = std::string(kClassKey) + relative;
      }
    }
  } catch (const winsys::RegistryError&) {
    // A machine whose registry cannot be opened still runs its devices, without their keys.
  }
  std::lock_guard lock(Pnp().mutex);
  devnode.driverKey = driverKey;
}

NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minor) {
  return SendAndWait(pdo, [minor](PIO_STACK_LOCATION stack) {
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minor;
  });
}

// Lists the function driver before the filters, the order for unloading; BuildStack loads them the
// other way round.
std::vector<std::string> StackModules(const pnp::DriverBinding& binding) {
  std::vector<std::string> modules{binding.module};
  modules.insert(modules.end(), binding.lowerFilters.begin(), binding.lowerFilters.end());
  return modules;
}

// Drivers of the stack that have no device left unload (the function driver first).
void UnloadIdleDrivers(const DevnodeRecord& devnode) {
  if (!devnode.binding) return;
  for (const auto& module : StackModules(*devnode.binding)) {
    PDRIVER_OBJECT driver = LoadedDriverObject(module);
    // A driver shared with another devnode still has devices and stays loaded until the last of
    // them has gone.
    if (driver && !DriverHasDevices(driver)) UnloadDriver(module);
  }
}

// The statuses are ignored, since removal goes ahead whatever the drivers answer. The drivers can
// be unloaded only after the remove request, when their devices have been deleted. The caller must
// still hold the PDO.
void RemoveStack(DevnodeRecord& devnode, bool surprise) {
  if (surprise) SendPnp(devnode.pdo, IRP_MN_SURPRISE_REMOVAL);
  SendPnp(devnode.pdo, IRP_MN_REMOVE_DEVICE);
  UnloadIdleDrivers(devnode);
}

// Loads the lower filters and the function driver and lets each add its device, bottom up.
NTSTATUS BuildStack(DevnodeRecord& devnode) {
  // The binding must be set; BuildAndStart checks that before it calls.
  const auto& binding = *devnode.binding;
  std::vector<std::pair<std::string, std::string>> modules;  // module, service
  for (const auto& filter : binding.lowerFilters) modules.emplace_back(filter, "");
  // The function driver goes last, so it sits on top of the filters, and it alone is loaded under
  // the binding's service name.
  modules.emplace_back(binding.module, binding.service);
  for (const auto& [module, service] : modules) {
    NTSTATUS status = LoadDriver(module, service);
    // Normal when another devnode already uses the same driver: only AddDevice is still needed for
    // this one.
    if (status == STATUS_IMAGE_ALREADY_LOADED) status = STATUS_SUCCESS;
    PDRIVER_OBJECT driver = NT_SUCCESS(status) ? LoadedDriverObject(module) : nullptr;
    if (driver && !driver->DriverExtension->AddDevice) status = STATUS_INVALID_DEVICE_REQUEST;
    if (NT_SUCCESS(status)) status = driver->DriverExtension->AddDevice(driver, devnode.pdo);
    if (!NT_SUCCESS(status)) {
      SetState(devnode, DevnodeState::AddFailed, status);
      // Takes down what the drivers below have already attached. With two filters added and the
      // function driver failing, both filters get the remove request and unload if no other device
      // uses them.
      RemoveStack(devnode, false);
      return status;
    }
  }
  return STATUS_SUCCESS;
}

// Serves the first start and the restart after a stop. A failed start also removes the stack, so a
// devnode in StartFailed has to be built again before it can start.
NTSTATUS StartStack(DevnodeRecord& devnode) {
  const NTSTATUS status = SendPnp(devnode.pdo, IRP_MN_START_DEVICE);
  if (NT_SUCCESS(status)) {
    SetState(devnode, DevnodeState::Started, status);
  } else {
    SetState(devnode, DevnodeState::StartFailed, status);
    RemoveStack(devnode, false);
  }
  return status;
}

NTSTATUS BuildAndStart(DevnodeRecord& devnode) {
  if (!devnode.binding) {
    // A device without a matching driver is not an error: it stays listed in this state and its
    // stack is not built.
    SetState(devnode, DevnodeState::NoDriver, STATUS_SUCCESS);
    return STATUS_SUCCESS;
  }
  const NTSTATUS status = BuildStack(devnode);
  return NT_SUCCESS(status) ? StartStack(devnode) : status;
}

}  // namespace

void DeviceArrived(PDEVICE_OBJECT pdo, const std::string& instanceId, const std::vector<std::string>& hardwareIds) {
  auto& state = Pnp();
  // Held for the whole arrival, so arrivals, departures, stops and starts run one at a time. The
  // state's own mutex is taken only for short steps and is free while drivers run.
  std::lock_guard operation(state.operations);
  auto devnode = FindDevnode([&](const DevnodeRecord& d) { return SameText(d.instanceId, instanceId); });
  // A device plugged in again under the same instance ID, in any letter case, reuses its record
  // instead of adding a second.
  if (!devnode) {
    devnode = std::make_shared<DevnodeRecord>();
    devnode->instanceId = instanceId;
    std::lock_guard lock(state.mutex);
    state.devnodes.push_back(devnode);
  }
  // Looked up at each arrival and then stored, so a binding registered later does not reach this
  // devnode until the device arrives again.
  const auto binding = FindBinding(hardwareIds);
  {
    std::lock_guard lock(state.mutex);
    devnode->hardwareIds = hardwareIds;
    devnode->binding = binding;
    devnode->pdo = pdo;
  }
  ObReferenceObject(pdo);  // the devnode's, until the device has gone
  if (DeviceRecord* record = RecordOf(pdo)) record->devnode = instanceId;
  // The registry keys are written before the stack is built, so that a driver can already open
  // them from its AddDevice routine.
  WriteDevnode(*devnode);
  winsys::SetDevicePresent(instanceId, true);
  BuildAndStart(*devnode);
}

void DeviceLeft(PDEVICE_OBJECT pdo) {
  auto& state = Pnp();
  std::lock_guard operation(state.operations);
  // The PDO is cleared below, so a second call for the same device finds no devnode and returns.
  auto devnode = FindDevnode([&](const DevnodeRecord& d) { return d.pdo == pdo; });
  if (!devnode) return;
  const DevnodeState before = devnode->state;
  // Only a stack that had been started, even if stopped since, gets the surprise removal first; in
  // other states the remove request alone is sent.
  RemoveStack(*devnode, before == DevnodeState::Started || before == DevnodeState::Stopped);
  {
    std::lock_guard lock(state.mutex);
    devnode->state = DevnodeState::Removed;
    devnode->pdo = nullptr;
  }
  winsys::SetDevicePresent(devnode->instanceId, false);
  // Gives back the reference taken in DeviceArrived. It comes last because the removal requests
  // above are sent to this object.
  ObDereferenceObject(pdo);
}

// Any key type other than the driver one leads to the device's own parameters key, which is
// created on demand. An unknown device, an empty driver key or a registry error gives no result.
std::optional<std::string> DevnodeKey(const std::string& instanceId, ULONG keyType) {
  auto devnode = FindDevnode([&](const DevnodeRecord& d) { return SameText(d.instanceId, instanceId); });
  if (!devnode) return std::nullopt;
  if (keyType == PLUGPLAY_REGKEY_DRIVER) {
    std::lock_guard lock(Pnp().mutex);
    if (devnode->driverKey.empty()) return std::nullopt;
    return devnode->driverKey;
  }
  const std::string key = std::string(kEnumKey) + instanceId + "\\Device Parameters";
  try {
    winsys::MachineRegistry().createKey(key);
  } catch (const winsys::RegistryError&) {
    return std::nullopt;
  }
  return key;
}

}  // namespace kernel::detail

namespace kernel::pnp {

using detail::Pnp;

void BindDriver(DriverBinding binding) {
  auto& state = Pnp();
  std::lock_guard lock(state.mutex);
  auto& bindings = state.bindings;
  // Dropping the old entry first keeps at most one binding per hardware ID, so the latest call
  // wins.
  bindings.erase(std::remove_if(bindings.begin(), bindings.end(),
                                [&](const DriverBinding& b) { return detail::SameText(b.hardwareId, binding.hardwareId); }),
                 bindings.end());
  bindings.push_back(std::move(binding));
}

// The copies do not hold a reference on the PDO, so the pointer is good only while the device
// stays. Removed devices are listed too, with a null PDO.
std::vector<Devnode> Devnodes() {
  auto& state = Pnp();
  std::lock_guard lock(state.mutex);
  std::vector<Devnode> devnodes;
  for (const auto& d : state.devnodes) devnodes.push_back({d->instanceId, d->pdo, d->state, d->lastStatus, d->driverKey});
  return devnodes;
}

NTSTATUS StopDevice(const std::string& instanceId) {
  auto& state = Pnp();
  std::lock_guard operation(state.operations);
  auto devnode = detail::FindDevnode([&](const auto& d) { return detail::SameText(d.instanceId, instanceId); });
  if (!devnode || devnode->state != DevnodeState::Started) return STATUS_INVALID_DEVICE_STATE;
  // The drivers are asked first and may refuse. The cancel request then tells those that had
  // already agreed to carry on, and the devnode stays Started.
  NTSTATUS status = detail::SendPnp(devnode->pdo, IRP_MN_QUERY_STOP_DEVICE);
  if (!NT_SUCCESS(status)) {
    detail::SendPnp(devnode->pdo, IRP_MN_CANCEL_STOP_DEVICE);
    return status;
  }
  status = detail::SendPnp(devnode->pdo, IRP_MN_STOP_DEVICE);
  detail::SetState(*devnode, DevnodeState::Stopped, status);
  return status;
}

NTSTATUS StartDevice(const std::string& instanceId) {
  auto& state = Pnp();
  std::lock_guard operation(state.operations);
  auto devnode = detail::FindDevnode([&](const auto& d) { return detail::SameText(d.instanceId, instanceId); });
  if (!devnode || !devnode->pdo) return STATUS_NO_SUCH_DEVICE;
  // A stopped device still has its stack and only needs the start request. After a failed add or
  // start the stack was removed, so it is built anew from the stored binding. Devices that are
  // running or have no driver are refused.
  switch (devnode->state) {
    case DevnodeState::Stopped:
      return detail::StartStack(*devnode);
    case DevnodeState::AddFailed:
    case DevnodeState::StartFailed:
      return detail::BuildAndStart(*devnode);
    default:
      return STATUS_INVALID_DEVICE_STATE;
  }
}

}  // namespace kernel::pnp
