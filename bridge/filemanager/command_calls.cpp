#include "command_calls.h"

#include <atomic>
#include <mutex>

#include "win32/machine.h"

namespace orvex {
namespace {

// One log per machine, so the two PCs of a test keep theirs apart.
struct MachineCallLog {
  std::atomic<bool> on{false};
  std::mutex mutex;
  std::vector<CommandCall> calls;
  BeforeCommandCall before;
};

MachineCallLog& ThisMachinesLog() { return win32::Machine::current().local<MachineCallLog>(); }

}  // namespace

void CommandCallLog::Start(BeforeCommandCall before) {
  MachineCallLog& log = ThisMachinesLog();
  std::lock_guard lock(log.mutex);
  log.calls.clear();
  log.before = std::move(before);
  log.on = true;
}

void CommandCallLog::Stop() {
  MachineCallLog& log = ThisMachinesLog();
  std::lock_guard lock(log.mutex);
  log.on = false;
  log.before = nullptr;
}

std::vector<CommandCall> CommandCallLog::Calls() {
  MachineCallLog& log = ThisMachinesLog();
  std::lock_guard lock(log.mutex);
  return log.calls;
}

bool CommandCallLog::On() { return ThisMachinesLog().on; }

std::size_t CommandCallLog::Before(std::string_view exportName, std::string_view path) {
  MachineCallLog& log = ThisMachinesLog();
  BeforeCommandCall before;
  CommandCall next{std::string(exportName), std::string(path), 0, {}};
  std::size_t index = 0;
  {
    std::lock_guard lock(log.mutex);
    index = log.calls.size();
    log.calls.push_back(next);
    before = log.before;
  }
  // Outside the lock: the hook may unplug the cable, whose events may make calls of their own.
  if (before) before(next, index);
  return index;
}

void CommandCallLog::After(std::size_t index, DWORD result, std::vector<std::uint8_t> record) {
  MachineCallLog& log = ThisMachinesLog();
  std::lock_guard lock(log.mutex);
  if (index >= log.calls.size()) return;
  log.calls[index].result = result;
  log.calls[index].record = std::move(record);
}

}  // namespace orvex
