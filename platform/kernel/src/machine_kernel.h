// Everything the kernel keeps per machine, torn down with the machine in a fixed order: threads
// first (none may still run), then the USB hub (devices still plugged are told their host is gone),
// Plug and Play, the NDIS edge, the I/O manager, the loader, the drivers' globals, and last the pool,
// whose leaks are reported.
#pragma once

#include "io_state.h"
#include "loader_state.h"
#include "ndis_state.h"
#include "pnp_state.h"
#include "pool_state.h"
#include "threads_state.h"
#include "time_state.h"
#include "usb_hub_state.h"

namespace kernel::detail {

struct MachineKernel {
  TimeState time;
  PoolState pool;
  GlobalStore globals;
  LoaderState loader;
  IoState io;
  NdisState ndis;
  PnpState pnp;
  UsbHubState usb;
  ThreadsState threads;
};

// The calling thread's machine's kernel.
MachineKernel& ThisMachineKernel();

}  // namespace kernel::detail
