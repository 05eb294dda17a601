/*
 * Keeps a list of link events for each machine. The callback appends to the list under its lock
 * and wakes the waiters, while tests copy, clear or wait on the same list.
 */
#include "transfer_testing/events.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace transfer::testing {
namespace {

struct EventLog {
  std::mutex mutex;
  std::condition_variable added;
  std::vector<DWORD> events;
};

}  // namespace

void RecordEvent(DWORD event, void*) {
  auto& log = win32::Machine::current().local<EventLog>();
  {
    std::lock_guard lock(log.mutex);
    log.events.push_back(event);
  }
  log.added.notify_all();
}

std::vector<DWORD> EventsOf(win32::Machine& machine) {
  auto& log = machine.local<EventLog>();
  std::lock_guard lock(log.mutex);
  return log.events;
}

void ClearEvents(win32::Machine& machine) {
  auto& log = machine.local<EventLog>();
  std::lock_guard lock(log.mutex);
  log.events.clear();
}

bool WaitForEvent(win32::Machine& machine, DWORD event, int times) {
  auto& log = machine.local<EventLog>();
  std::unique_lock lock(log.mutex);
  return log.added.wait_for(lock, std::chrono::seconds(5), [&] {
    // Counts everything since the last clear, so waiting for a second arrival of an event takes
    // times = 2, not another wait for one.
    return std::count(log.events.begin(), log.events.end(), event) >= times;
  });
}

}  // namespace transfer::testing
