// Link events as a machine's callback receives them: a callback that records them for the calling
// thread's machine, and bounded waits for what a test expects.
#pragma once

#include <vector>

#include "win32/machine.h"
#include "win32/types.h"

namespace transfer::testing {

// A callback of the link-event shape; records on the calling thread's machine.
void RecordEvent(DWORD event, void* param);

std::vector<DWORD> EventsOf(win32::Machine& machine);
void ClearEvents(win32::Machine& machine);
// True once `machine` recorded `event` at least `times` times; false after five seconds of host time.
bool WaitForEvent(win32::Machine& machine, DWORD event, int times = 1);

}  // namespace transfer::testing
