// Power: device power requests of drivers, and the machine's suspend, resume and shutdown.
#include <algorithm>

#include "current_thread.h"
#include "io_state.h"
#include "irp_record.h"
#include "kernel/ndis_edge.h"
#include "kernel/power.h"
#include "machine_kernel.h"
#include "usb_hub_state.h"

namespace kernel::detail {
namespace {

// What the requester passed in, kept on the heap because the IRP may complete after
// PoRequestPowerIrp has returned.
struct RequestedPowerIrp {
  PDEVICE_OBJECT pdo;
  UCHAR minor;
  POWER_STATE state;
  PREQUEST_POWER_COMPLETE completion;
  PVOID context;
};

// Completion routine of an IRP made by PoRequestPowerIrp; it owns both the IRP and the request.
// The driver's callback gets a pointer into the IRP, so it has to run before IoFreeIrp.
void FinishRequestedPowerIrp(PIRP irp, PVOID context) {
  auto* request = static_cast<RequestedPowerIrp*>(context);
  if (request->completion)
    request->completion(request->pdo, request->minor, request->state, request->context, &irp->IoStatus);
  IoFreeIrp(irp);
  delete request;
}

// Copies the shared pointers under the records lock, so the records outlive it and the callers can
// send IRPs to drivers with the lock released, as the lock order demands.
std::vector<std::shared_ptr<DevnodeRecord>> StartedStacks() {
  auto& pnp = ThisMachineKernel().pnp;
  std::lock_guard lock(pnp.mutex);
  std::vector<std::shared_ptr<DevnodeRecord>> started;
  for (auto& devnode : pnp.devnodes)
    if (devnode->pdo && devnode->state == pnp::DevnodeState::Started) started.push_back(devnode);
  return started;
}

void SendSystemPower(const DevnodeRecord& devnode, UCHAR minor, SYSTEM_POWER_STATE state, POWER_ACTION action) {
  SendAndWait(devnode.pdo, [&](PIO_STACK_LOCATION stack) {
    stack->MajorFunction = IRP_MJ_POWER;
    stack->MinorFunction = minor;
    stack->Parameters.Power.Type = SystemPowerState;
    stack->Parameters.Power.State.SystemState = state;
    stack->Parameters.Power.ShutdownType = action;
  });
}

// Suspend and shutdown call this after their power IRPs and resume calls it before, so drivers
// handle those IRPs while the machine still counts as awake.
void SetAsleep(bool asleep) {
  ThisMachineKernel().pnp.asleep = asleep;
  SetHubAsleep(asleep);
}

template <class Stacks, class Adapters>
void InOrder(pnp::PowerOrder order, Stacks&& stacks, Adapters&& adapters) {
  if (order == pnp::PowerOrder::StacksFirst) {
    stacks();
    adapters();
  } else {
    adapters();
    stacks();
  }
}

}  // namespace
}  // namespace kernel::detail

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT deviceObject, UCHAR minorFunction, POWER_STATE powerState,
                           PREQUEST_POWER_COMPLETE completionFunction, PVOID context, PIRP* irp) {
  using namespace kernel::detail;
  if (!IrqlAtMost(DISPATCH_LEVEL, "PoRequestPowerIrp")) return STATUS_UNSUCCESSFUL;
  auto& pnp = ThisMachineKernel().pnp;
  std::size_t failures = pnp.failPowerRequests.load();
  // Takes one injected failure without going below zero. A lost race reloads the count and tries
  // again. The loop ends with 0 when there is nothing to take, or with the count before this
  // call's decrement: from 2, two requests fail and the third goes on.
  while (failures > 0 && !pnp.failPowerRequests.compare_exchange_weak(failures, failures - 1)) {
  }
  if (failures > 0) return STATUS_INSUFFICIENT_RESOURCES;
  const DeviceRecord* record = RecordOf(deviceObject);
  // Only a device object that carries a devnode is accepted, not a filter or function device above
  // it.
  if (!record || record->devnode.empty()) return STATUS_INVALID_PARAMETER;
  if (minorFunction != IRP_MN_SET_POWER && minorFunction != IRP_MN_QUERY_POWER && minorFunction != IRP_MN_WAIT_WAKE)
    return STATUS_INVALID_PARAMETER;
  PDEVICE_OBJECT top = IoGetAttachedDevice(deviceObject);
  auto* request = new RequestedPowerIrp{deviceObject, minorFunction, powerState, completionFunction, context};
  // From here on the completion routine frees the request; only when no IRP could be made is it
  // deleted here.
  PIRP power = AllocateSystemIrp(top->StackSize, FinishRequestedPowerIrp, request);
  if (!power) {
    delete request;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The answer the requester sees if no driver in the stack sets a status.
  power->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(power);
  stack->MajorFunction = IRP_MJ_POWER;
  stack->MinorFunction = minorFunction;
  stack->Parameters.Power.Type = DevicePowerState;
  stack->Parameters.Power.State = powerState;
  // Stored before the call because the IRP may be completed and freed by the time PoCallDriver
  // returns.
  if (irp) *irp = power;
  PoCallDriver(top, power);
  return STATUS_PENDING;
}

namespace kernel::pnp {

using namespace kernel::detail;

void SuspendMachine(PowerOrder order) {
  auto& pnp = ThisMachineKernel().pnp;
  std::lock_guard operation(pnp.operations);
  auto stacks = StartedStacks();
  // Stacks go down in the reverse of the devnode list's order; resume walks the list forwards.
  std::reverse(stacks.begin(), stacks.end());
  InOrder(
      order,
      [&] {
        for (auto& devnode : stacks) {
          SendSystemPower(*devnode, IRP_MN_QUERY_POWER, PowerSystemSleeping3, PowerActionSleep);
          // Sent whatever the query was answered, since SendSystemPower returns no status.
          SendSystemPower(*devnode, IRP_MN_SET_POWER, PowerSystemSleeping3, PowerActionSleep);
        }
      },
      [] { ndis::SuspendAdapters(); });
  SetAsleep(true);
}

void ResumeMachine(PowerOrder order) {
  auto& pnp = ThisMachineKernel().pnp;
  std::lock_guard operation(pnp.operations);
  SetAsleep(false);
  InOrder(
      order,
      [] {
        // The list is taken when this step runs, so with adapters first it reflects the devnodes
        // as they stand after the adapters have resumed.
        for (auto& devnode : StartedStacks())
          SendSystemPower(*devnode, IRP_MN_SET_POWER, PowerSystemWorking, PowerActionNone);
      },
      [] { ndis::ResumeAdapters(); });
}

void ShutdownMachine() {
  auto& pnp = ThisMachineKernel().pnp;
  std::lock_guard operation(pnp.operations);
  auto stacks = StartedStacks();
  std::reverse(stacks.begin(), stacks.end());
  for (auto& devnode : stacks) SendSystemPower(*devnode, IRP_MN_SET_POWER, PowerSystemShutdown, PowerActionShutdown);
  ndis::ShutdownAdapters();
  SetAsleep(true);
}

bool MachineAsleep() { return ThisMachineKernel().pnp.asleep; }

void FailPowerIrpRequests(std::size_t count) { ThisMachineKernel().pnp.failPowerRequests = count; }

}  // namespace kernel::pnp
