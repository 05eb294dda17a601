/*
 * Keeps a per-machine log of COM port calls and the faults chosen for them, both empty until a
 * ScopedCommFaults is constructed. The port calls report through RecordCall, whose answer tells
 * them whether to fail, and RecordArguments. The scope object holds no data itself, so it must be
 * made, read and destroyed with the same machine current.
 */
#include "serial/fault_seam.h"

#include "machine_state.h"
#include "win32/machine.h"

namespace serial {
namespace detail {

MachineState& CurrentMachineState() { return win32::Machine::current().local<MachineState>(); }

bool RecordCall(CommCall call) {
  auto& state = CurrentMachineState();
  std::lock_guard lock(state.mutex);
  if (!state.faults) return false;
  state.calls.push_back(call);
  switch (call) {
    case CommCall::SetCommMask: return state.faults->failSetCommMask;
    case CommCall::SetCommTimeouts: return state.faults->failSetCommTimeouts;
    case CommCall::SetCommState: return state.faults->failSetCommState;
    case CommCall::Open: return false;
  }
  return false;
}

void RecordArguments(const std::function<void(CommArguments&)>& keep) {
  auto& state = CurrentMachineState();
  std::lock_guard lock(state.mutex);
  // `keep` runs with the mutex held, so it must not call anything here that locks it again.
  if (state.faults) keep(state.arguments);
}

}  // namespace detail

ScopedCommFaults::ScopedCommFaults(CommFaults faults) {
  auto& state = detail::CurrentMachineState();
  std::lock_guard lock(state.mutex);
  state.faults = faults;
  state.calls.clear();
  state.arguments = {};
}

ScopedCommFaults::~ScopedCommFaults() {
  auto& state = detail::CurrentMachineState();
  std::lock_guard lock(state.mutex);
  // Scopes do not nest: an inner one replaces the outer one's faults and log, and its end stops
  // the recording for both.
  state.faults.reset();
  state.calls.clear();
  state.arguments = {};
}

std::vector<CommCall> ScopedCommFaults::calls() const {
  auto& state = detail::CurrentMachineState();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

CommArguments ScopedCommFaults::lastArguments() const {
  auto& state = detail::CurrentMachineState();
  std::lock_guard lock(state.mutex);
  return state.arguments;
}

}  // namespace serial
