// Plug and Play and power as a machine sees them: which driver serves which hardware, the devnodes of
// the machine's devices, requests to stop and start one, and the machine's own power transitions.
// These are the simulation's controls (what a test or harness does, never driver code); they act on
// the calling thread's machine, at PASSIVE_LEVEL, one at a time per machine.
//
// When a bus reports a new device, Plug and Play writes its devnode under
// "HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>" (HardwareID; with a binding also Service,
// ClassGUID and Driver, the driver key "<class guid>\NNNN" under ...\Control\Class), loads the lower
// filters and the function driver (kernel::LoadDriver) unless they are loaded, calls their AddDevice
// routines and sends START. A failed start removes the stack again. When the device goes, the stack
// gets SURPRISE_REMOVAL and REMOVE, and every driver of the stack that has no device left unloads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/device.h"

namespace kernel::pnp {

// What an installed INF would say: the driver of a hardware id.
struct DriverBinding {
  std::string hardwareId;  // compared without regard to case
  std::string service;     // the service key name the driver is loaded with
  std::string module;      // its image ("NVKUSB.SYS")
  std::string classGuid;   // "{...}"; empty: the devnode gets no driver key
  std::vector<std::string> lowerFilters;  // images stacked between the physical device and the driver
};

// Binds a driver on this machine (a later binding of the same hardware id replaces it). A device's
// hardware ids are tried most specific first.
void BindDriver(DriverBinding binding);

enum class DevnodeState { NoDriver, AddFailed, Started, StartFailed, Stopped, Removed };

struct Devnode {
  std::string instanceId;  // "USB\VID_3D91&PID_0C47\5&0&0&1"
  PDEVICE_OBJECT pdo;      // null once removed
  DevnodeState state;
  NTSTATUS lastStatus;     // of the last AddDevice, START or STOP
  std::string driverKey;   // full key path, empty when there is none
};

// The devnodes of this machine, present or gone, in the order they first appeared.
std::vector<Devnode> Devnodes();
// QUERY_STOP then STOP for a started devnode; STATUS_INVALID_DEVICE_STATE when it is not started.
NTSTATUS StopDevice(const std::string& instanceId);
// START for a stopped devnode; a devnode whose stack failed is built again first.
NTSTATUS StartDevice(const std::string& instanceId);

// ---- the machine's power ----
// Which go first on the way down or up: the device stacks (system set-power IRPs) or the NDIS
// adapters (their halt or set-power; see kernel/ndis_edge.h).
enum class PowerOrder { StacksFirst, AdaptersFirst };

// Query then set the sleeping state S3 on every started stack (newest first), and suspend the adapters.
// Then the machine sleeps: its buses stop taking data from devices.
void SuspendMachine(PowerOrder order = PowerOrder::StacksFirst);
// Wakes the machine, sets the working state on every started stack (oldest first) and resumes the adapters.
void ResumeMachine(PowerOrder order = PowerOrder::AdaptersFirst);
// Sets the shutdown state on every started stack, then shuts the adapters down.
void ShutdownMachine();
bool MachineAsleep();

// Makes the next `count` PoRequestPowerIrp calls on this machine fail (STATUS_INSUFFICIENT_RESOURCES).
void FailPowerIrpRequests(std::size_t count);

}  // namespace kernel::pnp
