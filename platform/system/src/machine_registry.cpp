/*
 * Hands out one registry store per machine and opens it on first use. A machine with a data folder
 * gets the store kept in registry.txt there, one without gets a store in memory.
 */
#include "winsys/machine_registry.h"

#include <mutex>
#include <system_error>

#include "win32/machine.h"

namespace winsys {
namespace {

// Per-machine holder: opens the store once; a failure is remembered and reported on every use.
struct MachineRegistryHolder {
  std::once_flag opened;
  std::unique_ptr<RegistryStore> store;
  std::string error;
};

}  // namespace

std::filesystem::path MachineRegistryFile() {
  const auto& folder = win32::Machine::current().settings().dataFolder;
  return folder.empty() ? std::filesystem::path() : folder / "registry.txt";
}

RegistryStore& MachineRegistry() {
  win32::Machine& machine = win32::Machine::current();
  auto& holder = machine.local<MachineRegistryHolder>();
  std::call_once(holder.opened, [&] {
    const auto file = MachineRegistryFile();
    if (file.empty()) {
      holder.store = RegistryStore::InMemory();
      return;
    }
    try {
      std::error_code ignored;
      std::filesystem::create_directories(file.parent_path(), ignored);
      holder.store = RegistryStore::Open(file);
    } catch (const RegistryError& error) {
      // Caught inside the lambda, since an exception leaving call_once would keep the flag unset
      // and the next caller would try to open the store again.
      holder.error = error.what();
    }
  });
  if (!holder.store) throw RegistryError(holder.error);
  return *holder.store;
}

}  // namespace winsys
