// Power broadcasts of one machine. A program's window listens for WM_POWERBROADCAST on the machine
// it runs on; the machine's suspend and resume (raised by tests, or by whatever stands for the
// system's power manager) reach every listener in the order they began listening, and a suspend
// query collects their answers.
//
// A listener's handler runs on the thread that raises the broadcast, as a window procedure runs on
// its window's thread: raise broadcasts on the thread of the listening program's windows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "win32/types.h"

namespace win32 {
class Machine;
}

constexpr UINT WM_POWERBROADCAST = 0x0218;

// wParam of WM_POWERBROADCAST.
constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
constexpr WPARAM PBT_APMQUERYSUSPENDFAILED = 0x0002;
constexpr WPARAM PBT_APMSUSPEND = 0x0004;
constexpr WPARAM PBT_APMRESUMECRITICAL = 0x0006;
constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
constexpr WPARAM PBT_APMBATTERYLOW = 0x0009;
constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 0x000A;
constexpr WPARAM PBT_APMOEMEVENT = 0x000B;

// lParam bit 0 of a suspend query: the listener may refuse it (and may ask the user).
constexpr LPARAM PBTF_APMUIALLOWED = 0x0001;

// A listener's answer that refuses a suspend query.
constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

namespace win32 {

// A window procedure's share of WM_POWERBROADCAST: (wParam, lParam) → the message's result.
using PowerBroadcastHandler = std::function<LRESULT(WPARAM event, LPARAM data)>;

// Listens to `machine`'s power broadcasts while it lives. The machine must outlive it.
class PowerBroadcastListener {
 public:
  PowerBroadcastListener(Machine& machine, PowerBroadcastHandler handler);
  // After this returns the handler is not called again; a broadcast running on another thread is
  // waited for.
  ~PowerBroadcastListener();
  PowerBroadcastListener(const PowerBroadcastListener&) = delete;
  PowerBroadcastListener& operator=(const PowerBroadcastListener&) = delete;

  struct Entry;

 private:
  Machine& machine_;
  std::shared_ptr<Entry> entry_;
};

// Sends WM_POWERBROADCAST with `event` and `data` to every listener of `machine`; their answers,
// in listening order.
std::vector<LRESULT> SendPowerBroadcast(Machine& machine, WPARAM event, LPARAM data = 0);

// The system asks `machine` to suspend: a query (refusable when `refusable`), then, when no
// listener refused, the suspend itself. A refused query is followed by PBT_APMQUERYSUSPENDFAILED.
// True when the machine suspended.
bool RequestSuspend(Machine& machine, bool refusable = true);

// `machine` wakes from a normal suspend.
void ResumeFromSuspend(Machine& machine);

// How many listeners `machine` has now; a listener whose end began is no longer counted (tests act
// once they see that).
std::size_t PowerListenerCount(Machine& machine);

}  // namespace win32
