// Everything the kernel keeps per machine, torn down with the machine in a fixed order: threads
// first (none may still run), then the NDIS edge, the loader, the drivers' globals, and last the
// pool, whose leaks are reported.
#pragma once

#include "loader_state.h"
#include "ndis_state.h"
#include "pool_state.h"
#include "threads_state.h"
#include "time_state.h"

namespace kernel::detail {

struct MachineKernel {
  TimeState time;
  PoolState pool;
  GlobalStore globals;
  LoaderState loader;
  NdisState ndis;
  ThreadsState threads;
};

// The calling thread's machine's kernel.
MachineKernel& ThisMachineKernel();

}  // namespace kernel::detail
