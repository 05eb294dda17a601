// A seam for tests of code above the layer: makes SetCommMask, SetCommTimeouts or SetCommState fail
// and records which COM port calls were made, on the calling thread's machine.
#pragma once

#include <optional>
#include <vector>

#include "serial/comm.h"

namespace serial {

enum class CommCall { Open, SetCommMask, SetCommTimeouts, SetCommState };

// What the last configuration calls were given.
struct CommArguments {
  std::optional<DWORD> eventMask;
  std::optional<COMMTIMEOUTS> timeouts;
  std::optional<DCB> state;
};

struct CommFaults {
  bool failSetCommMask = false;
  bool failSetCommTimeouts = false;
  bool failSetCommState = false;
};

// While it lives, the chosen calls fail with ERROR_GEN_FAILURE (after checking their handle), and
// every open of a COM name and every configuration call is recorded, oldest first, with the
// arguments of the last call of each kind.
class ScopedCommFaults {
 public:
  explicit ScopedCommFaults(CommFaults faults = {});
  ~ScopedCommFaults();
  ScopedCommFaults(const ScopedCommFaults&) = delete;
  ScopedCommFaults& operator=(const ScopedCommFaults&) = delete;

  std::vector<CommCall> calls() const;
  CommArguments lastArguments() const;
};

}  // namespace serial
