// What the serial layer keeps per machine: port mappings made by code, the fault seam, the call log.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "serial/fault_seam.h"

namespace serial::detail {

struct MachineState {
  std::mutex mutex;
  std::map<int, std::filesystem::path> mappedPorts;
  std::optional<CommFaults> faults;  // set while a ScopedCommFaults lives
  std::vector<CommCall> calls;
  CommArguments arguments;
};

// The calling thread's machine's state.
MachineState& CurrentMachineState();

// Records `call` while a ScopedCommFaults lives; true when the seam says the call must fail.
bool RecordCall(CommCall call);
// Keeps what a configuration call was given while a ScopedCommFaults lives.
void RecordArguments(const std::function<void(CommArguments&)>& keep);

}  // namespace serial::detail
