/*
 * Finds the kernel state of the calling thread's machine and sums up in one line of text what is
 * still open or not freed there.
 */
#include "machine_kernel.h"

#include "kernel/simulation.h"
#include "win32/machine.h"

namespace kernel::detail {

MachineKernel& ThisMachineKernel() { return win32::Machine::current().local<MachineKernel>(); }

}  // namespace kernel::detail

namespace kernel {

std::string OpenObjectsReport() {
  auto& kernel = detail::ThisMachineKernel();
  std::string report;
  // Zero counts add nothing, so the report is empty when nothing is left over; otherwise entries
  // are joined by ", ".
  auto add = [&report](std::size_t count, const char* what) {
    if (!count) return;
    if (!report.empty()) report += ", ";
    report += std::to_string(count) + what;
  };
  add(kernel.threads.openHandles(), " thread handle(s) not closed");
  add(kernel.ndis.openConfigurations(), " configuration(s) not closed");
  // Guards the three I/O containers counted below.
  std::lock_guard lock(kernel.io.mutex);
  add(kernel.io.live.size(), " device object(s) not freed");
  add(kernel.io.links.size(), " symbolic link(s) not deleted");
  add(kernel.io.keys.size(), " registry key(s) not closed");
  return report;
}

}  // namespace kernel
