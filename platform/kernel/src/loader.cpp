/*
 * Keeps a process-wide catalogue of driver images and, for each machine, loads drivers from it,
 * binds their imports and runs their entry routines. AddDriverImage fills the catalogue.
 * LoadDriver finds an image by folded name, loads the drivers it imports from first, binds each
 * import slot to an export address and then calls the entry. A later call through an ImportSlot
 * looks the address up in the current machine's bindings. The machine's loadMutex serialises
 * loads, unloads and driver lookups, while the bindings and the globals have locks of their own.
 */
#include "loader_state.h"

#include <algorithm>

#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "violation.h"
#include "winsys/utf16.h"

namespace kernel {
namespace detail {
namespace {

constexpr std::string_view kServicesKey = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

// Shared by the machines of the process and keyed by folded module name. Images are held by shared
// pointer, so a loaded driver keeps its image even after the entry here is replaced.
struct Catalogue {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const DriverImage>> images;
};

Catalogue& TheCatalogue() {
  static auto* catalogue = new Catalogue;  // never destroyed: machines may outlive static teardown
  return *catalogue;
}

std::shared_ptr<const DriverImage> FindImage(const std::string& folded) {
  auto& catalogue = TheCatalogue();
  std::lock_guard lock(catalogue.mutex);
  auto found = catalogue.images.find(folded);
  return found == catalogue.images.end() ? nullptr : found->second;
}

// Points into `text` without copying, so the string must outlive the result and must not be
// resized meanwhile. Both lengths are in bytes: a text of 8 units gives 16.
UNICODE_STRING Counted(std::u16string& text) {
  return {static_cast<USHORT>(text.size() * sizeof(WCHAR)), static_cast<USHORT>(text.size() * sizeof(WCHAR)),
          text.data()};
}

// Keeps the part before the first dot and lowers ASCII letters only, so "USBD.SYS" gives "usbd". A
// name without a dot is kept whole.
std::string DefaultService(std::string_view module) {
  std::string service(module.substr(0, module.find('.')));
  std::transform(service.begin(), service.end(), service.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return service;
}

void Forget(MachineKernel& kernel, const LoadedDriver& driver) {
  for (ImportSlot* slot : driver.image->imports) kernel.loader.unbind(slot);
  kernel.globals.drop(driver.module);
}

// The caller holds loadMutex. `loading` is the chain of modules whose imports are still being
// resolved: if A imports from B and B from A, the inner call for A finds itself in the chain and
// fails, and that status travels back out through B to A.
NTSTATUS Load(MachineKernel& kernel, const std::string& folded, std::string_view service,
              std::vector<std::string>& loading) {
  auto& loader = kernel.loader;
  if (loader.drivers.count(folded)) return STATUS_IMAGE_ALREADY_LOADED;
  if (std::find(loading.begin(), loading.end(), folded) != loading.end()) return STATUS_DRIVER_UNABLE_TO_LOAD;
  auto image = FindImage(folded);
  if (!image) return STATUS_OBJECT_NAME_NOT_FOUND;

  auto driver = std::make_unique<LoadedDriver>();
  driver->image = image;
  driver->module = folded;
  loading.push_back(folded);
  for (ImportSlot* slot : image->imports) {
    const std::string from = FoldModuleName(slot->module());
    if (!loader.drivers.count(from)) {
      // The empty service name makes the dependency take its default one, derived from its image
      // name.
      const NTSTATUS status = Load(kernel, from, {}, loading);
      if (!NT_SUCCESS(status)) {
        loading.pop_back();
        return status;
      }
    }
    const auto& exports = loader.drivers.at(from)->image->exports;
    auto match = std::find_if(exports.begin(), exports.end(),
                              [&](const DriverExport& e) { return e.name == slot->name(); });
    if (match == exports.end()) {
      // Goes over the whole import list, including slots not reached yet; unbinding one that has
      // no binding does nothing.
      for (ImportSlot* bound : image->imports) loader.unbind(bound);
      loading.pop_back();
      return STATUS_PROCEDURE_NOT_FOUND;
    }
    loader.bind(slot, match->address);
    // Each module is noted once however many of its exports are used; UnloadDriver searches this
    // list to see whether a driver is still needed.
    if (std::find(driver->importsFrom.begin(), driver->importsFrom.end(), from) == driver->importsFrom.end())
      driver->importsFrom.push_back(from);
  }
  loading.pop_back();

  const std::string serviceName = service.empty() ? DefaultService(image->name) : std::string(service);
  // The counted strings below point into these members, so the members are filled first. The
  // driver lives on the heap, so moving its unique_ptr into the map leaves those pointers valid.
  driver->serviceName = winsys::Utf8ToUtf16(serviceName);
  driver->registryPath = winsys::Utf8ToUtf16(std::string(kServicesKey) + serviceName);
  driver->driverName = u"\\Driver\\" + driver->serviceName;
  driver->extension.DriverObject = &driver->object;
  driver->extension.ServiceKeyName = Counted(driver->serviceName);
  driver->object.DriverExtension = &driver->extension;
  driver->object.DriverName = Counted(driver->driverName);

  // The driver is in the map before its entry runs, so code called from the entry already finds it
  // loaded. The raw pointer is taken first because the move empties `driver`.
  LoadedDriver* entered = driver.get();
  loader.drivers.emplace(folded, std::move(driver));
  UNICODE_STRING registryPath = Counted(entered->registryPath);
  // An image without an entry routine loads successfully. The counted registry path is a local,
  // valid only during the call, though its characters belong to the driver.
  const NTSTATUS status = image->entry ? image->entry(&entered->object, &registryPath) : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) {
    // Must come before the erase, which frees the driver that is read here.
    Forget(kernel, *entered);
    loader.drivers.erase(folded);
  }
  return status;
}

}  // namespace

// Raises ASCII letters only, so "usbd.sys" and "Usbd.Sys" both become "USBD.SYS". The catalogue,
// the driver map and the globals' owner names all rely on this one form.
std::string FoldModuleName(std::string_view module) {
  std::string folded(module);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return folded;
}

void LoaderState::bind(const ImportSlot* slot, ExportAddress address) {
  std::lock_guard lock(bindingsMutex_);
  bindings_[slot] = address;
}

void LoaderState::unbind(const ImportSlot* slot) {
  std::lock_guard lock(bindingsMutex_);
  bindings_.erase(slot);
}

ExportAddress LoaderState::bound(const ImportSlot* slot) const {
  std::lock_guard lock(bindingsMutex_);
  auto found = bindings_.find(slot);
  return found == bindings_.end() ? nullptr : found->second;
}

GlobalStore::~GlobalStore() {
  for (auto& [key, slot] : slots_) slot.destroy(slot.object);
}

// The first call for a key makes the object, and later calls return the same one. `make` runs
// under the lock, so racing threads cannot create two, but it must not ask this store for another
// global, as the mutex is not recursive.
void* GlobalStore::storage(const char* module, const void* key, void* (*make)(), void (*destroy)(void*)) {
  std::lock_guard lock(mutex_);
  auto found = slots_.find(key);
  if (found != slots_.end()) return found->second.object;
  return slots_.emplace(key, Slot{FoldModuleName(module), make(), destroy}).first->second.object;
}

void GlobalStore::drop(const std::string& module) {
  // The slots are collected under the lock and destroyed after it is released, so a destructor may
  // still use the store without deadlock.
  std::vector<Slot> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (it->second.module == module) {
        dropped.push_back(it->second);
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& slot : dropped) slot.destroy(slot.object);
}

void* DriverGlobalStorage(const char* module, const void* key, void* (*make)(), void (*destroy)(void*)) {
  return ThisMachineKernel().globals.storage(module, key, make, destroy);
}

}  // namespace detail

// The answer depends on the current machine: one slot can be bound to different addresses, or to
// none, on different machines.
ExportAddress ImportSlot::resolve() const {
  ExportAddress address = detail::ThisMachineKernel().loader.bound(this);
  if (!address)
    detail::FatalViolation(std::string("call through ") + module_ + "!" + name_ +
                           ", which no loaded driver imports on this machine");
  return address;
}

void AddDriverImage(DriverImage image) {
  auto& catalogue = detail::TheCatalogue();
  // Folded before the image is moved from. Adding the same name again replaces the image for later
  // loads.
  const std::string folded = detail::FoldModuleName(image.name);
  std::lock_guard lock(catalogue.mutex);
  catalogue.images[folded] = std::make_shared<const DriverImage>(std::move(image));
}

NTSTATUS LoadDriver(std::string_view module, std::string_view service) {
  if (!detail::IrqlAtMost(PASSIVE_LEVEL, "LoadDriver")) return STATUS_UNSUCCESSFUL;
  auto& kernel = detail::ThisMachineKernel();
  std::lock_guard lock(kernel.loader.loadMutex);
  std::vector<std::string> loading;
  return detail::Load(kernel, detail::FoldModuleName(module), service, loading);
}

// Refuses a driver that has no unload routine or that another loaded driver imports from. The
// unload routine runs while the bindings and globals still exist; only then are they dropped and
// the driver freed.
NTSTATUS UnloadDriver(std::string_view module) {
  if (!detail::IrqlAtMost(PASSIVE_LEVEL, "UnloadDriver")) return STATUS_UNSUCCESSFUL;
  auto& kernel = detail::ThisMachineKernel();
  std::lock_guard lock(kernel.loader.loadMutex);
  const std::string folded = detail::FoldModuleName(module);
  auto found = kernel.loader.drivers.find(folded);
  if (found == kernel.loader.drivers.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  detail::LoadedDriver& driver = *found->second;
  if (!driver.object.DriverUnload) return STATUS_INVALID_DEVICE_REQUEST;
  for (const auto& [name, other] : kernel.loader.drivers) {
    const auto& from = other->importsFrom;
    if (std::find(from.begin(), from.end(), folded) != from.end()) return STATUS_INVALID_DEVICE_REQUEST;
  }
  driver.object.DriverUnload(&driver.object);
  detail::Forget(kernel, driver);
  kernel.loader.drivers.erase(found);
  return STATUS_SUCCESS;
}

bool DriverLoaded(std::string_view module) { return LoadedDriverObject(module) != nullptr; }

// The object is part of the LoadedDriver, so the pointer is good only until that driver is
// unloaded.
PDRIVER_OBJECT LoadedDriverObject(std::string_view module) {
  auto& kernel = detail::ThisMachineKernel();
  std::lock_guard lock(kernel.loader.loadMutex);
  auto found = kernel.loader.drivers.find(detail::FoldModuleName(module));
  return found == kernel.loader.drivers.end() ? nullptr : &found->second->object;
}

}  // namespace kernel
