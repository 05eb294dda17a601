// The registry of the calling thread's machine: "registry.txt" in the machine's data folder, opened
// on first use (in memory when the machine has no data folder).
#pragma once

#include "winsys/registry_store.h"

namespace winsys {

// Throws RegistryError when the machine's registry file cannot be opened (the same error each call).
RegistryStore& MachineRegistry();

}  // namespace winsys
