/*
 * Swaps the current machine's error mode atomically and returns the previous one, initially 0.
 */
#include "win32/error_mode.h"

#include <atomic>

#include "win32/machine.h"

namespace {

struct ErrorMode {
  std::atomic<UINT> mode{0};
};

}  // namespace

UINT SetErrorMode(UINT mode) { return win32::Machine::current().local<ErrorMode>().mode.exchange(mode); }
