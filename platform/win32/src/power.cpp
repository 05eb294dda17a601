#include "win32/power.h"

#include <algorithm>
#include <mutex>

#include "win32/machine.h"

// One listener. `calling` is held while its handler runs, so the listener's end waits for a call
// under way on another thread; recursive, so a handler may end its own listener.
struct win32::PowerBroadcastListener::Entry {
  std::recursive_mutex calling;
  PowerBroadcastHandler handler;
  bool listening = true;
};

namespace win32 {
namespace {

using Entry = PowerBroadcastListener::Entry;

struct PowerListeners {
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;
};

std::vector<std::shared_ptr<Entry>> Snapshot(Machine& machine) {
  auto& listeners = machine.local<PowerListeners>();
  std::lock_guard lock(listeners.mutex);
  return listeners.entries;
}

}  // namespace

PowerBroadcastListener::PowerBroadcastListener(Machine& machine, PowerBroadcastHandler handler)
    : machine_(machine), entry_(std::make_shared<Entry>()) {
  entry_->handler = std::move(handler);
  auto& listeners = machine_.local<PowerListeners>();
  std::lock_guard lock(listeners.mutex);
  listeners.entries.push_back(entry_);
}

PowerBroadcastListener::~PowerBroadcastListener() {
  {
    auto& listeners = machine_.local<PowerListeners>();
    std::lock_guard lock(listeners.mutex);
    std::erase(listeners.entries, entry_);
  }
  std::lock_guard calling(entry_->calling);
  entry_->listening = false;
}

std::size_t PowerListenerCount(Machine& machine) { return Snapshot(machine).size(); }

std::vector<LRESULT> SendPowerBroadcast(Machine& machine, WPARAM event, LPARAM data) {
  std::vector<LRESULT> answers;
  // Listeners that come or go during the broadcast: those gone are skipped, those new wait for
  // the next one.
  for (const auto& entry : Snapshot(machine)) {
    std::lock_guard calling(entry->calling);
    if (!entry->listening || !entry->handler) continue;
    answers.push_back(entry->handler(event, data));
  }
  return answers;
}

bool RequestSuspend(Machine& machine, bool refusable) {
  const auto answers = SendPowerBroadcast(machine, PBT_APMQUERYSUSPEND, refusable ? PBTF_APMUIALLOWED : 0);
  if (refusable && std::ranges::find(answers, BROADCAST_QUERY_DENY) != answers.end()) {
    SendPowerBroadcast(machine, PBT_APMQUERYSUSPENDFAILED);
    return false;
  }
  SendPowerBroadcast(machine, PBT_APMSUSPEND);
  return true;
}

void ResumeFromSuspend(Machine& machine) { SendPowerBroadcast(machine, PBT_APMRESUMESUSPEND); }

}  // namespace win32
