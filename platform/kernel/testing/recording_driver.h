// A pass-through driver for tests of device stacks: its AddDevice stacks a device on the physical
// device; every Plug and Play and power request is recorded and passed down (starting the next power
// request); REMOVE takes its device away again. One image can serve as a function driver or as a
// filter under another driver. The record is kept per machine.
#pragma once

#include <string>
#include <vector>

#include "kernel/loader.h"
#include "kernel/status.h"

namespace win32 {
class Machine;
}

namespace kernel::testing {

DriverImage RecordingDriverImage(const char* module);

// What reached the driver on `machine`, in order ("entry", "add", "start", "set D4", "query S4",
// "wait-wake", "surprise-removal", "remove", "unload", ...); the record is cleared.
std::vector<std::string> TakeDriverLog(win32::Machine& machine);

struct RecordingDriverAnswers {
  NTSTATUS start = STATUS_SUCCESS;  // a failure completes START here with it
  bool startsNextPower = true;
};
void SetRecordingDriverAnswers(win32::Machine& machine, RecordingDriverAnswers answers);
// Forgets the record and the answers of `machine` (a new machine may reuse an old one's address).
void ResetRecordingDriver(win32::Machine& machine);

}  // namespace kernel::testing
