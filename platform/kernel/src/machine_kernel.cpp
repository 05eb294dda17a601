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
  if (const auto handles = kernel.threads.openHandles())
    report += std::to_string(handles) + " thread handle(s) not closed";
  if (const auto configurations = kernel.ndis.openConfigurations()) {
    if (!report.empty()) report += ", ";
    report += std::to_string(configurations) + " configuration(s) not closed";
  }
  return report;
}

}  // namespace kernel
