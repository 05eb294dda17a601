// The registry of the calling thread's machine: "registry.txt" in the machine's data folder, opened
// on first use (in memory when the machine has no data folder).
#pragma once

#include <filesystem>

#include "winsys/registry_store.h"

namespace winsys {

// The file that keeps the calling thread's machine's registry; empty when it has no data folder.
// A short-lived program that changes the registry opens this file only while it writes, so other
// programs of the machine can open it before and after.
std::filesystem::path MachineRegistryFile();

// Throws RegistryError when the machine's registry file cannot be opened (the same error each call).
RegistryStore& MachineRegistry();

}  // namespace winsys
