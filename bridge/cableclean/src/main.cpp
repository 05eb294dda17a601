// cableclean: removes the bridge cable's driver from the machine its settings name, silently.
#include <cstring>
#include <iostream>

#include "cableclean/CablecleanApp.h"
#include "win32/machine.h"
#include "winsys/machine_registry.h"

namespace {

constexpr const char* kUsage =
    "Usage: cableclean [--help]\n"
    "Removes the bridge cable's USB driver from this PC: its device entries, the registry keys its\n"
    "installation left, the INF file Windows stored for it and the driver file kvrmx.sys. Prints\n"
    "nothing and may be run again at any time. The PC is the machine named by $SUITE_MACHINE.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc > 1) {
    std::cerr << "cableclean: unknown argument '" << argv[1] << "' (see cableclean --help)\n";
    return 2;
  }
  try {
    // A machine or registry that cannot be opened stops the run before anything is removed.
    win32::Machine::current();
    winsys::MachineRegistry();
  } catch (const std::exception& error) {
    std::cerr << "cableclean: " << error.what() << "\n";
    return 1;
  }
  CCablecleanApp app;
  app.InitInstance();
  return 0;
}
