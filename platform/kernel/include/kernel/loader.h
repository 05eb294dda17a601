// Driver images and the per-machine loader.
//
// A driver is linked into the process as a DriverImage: its module name ("NVEXPORT.SYS"), DriverEntry,
// exports by name and imports (module and name). LoadDriver on a machine first loads every module the
// image imports from (an export driver comes in with its first importer, in whichever order they are
// loaded), binds each import to its export by name, then calls DriverEntry(driver, registry path).
// An import with no matching export fails the load. Calls through an import go to the export bound on
// the calling thread's machine.
//
// Driver globals live per machine: `kernel::DriverGlobal<T> Name{"MODULE.SYS"}` gives every machine its
// own zero-initialised T, discarded when the module unloads from that machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kernel/device.h"

namespace kernel {

using ExportAddress = void (*)();

struct DriverExport {
  std::string name;
  ExportAddress address;
};

// One imported routine: where it comes from; bound per machine by the loader.
class ImportSlot {
 public:
  constexpr ImportSlot(const char* module, const char* name) : module_(module), name_(name) {}
  const char* module() const { return module_; }
  const char* name() const { return name_; }

 protected:
  // The export bound on the calling thread's machine; a violation (fatal) when there is none.
  ExportAddress resolve() const;

 private:
  const char* module_;
  const char* name_;
};

template <class Function>
class Import;

// Callable like the routine it imports: `GetNdisMCallBack(&callBack)`.
template <class Result, class... Args>
class Import<Result(Args...)> : public ImportSlot {
 public:
  using ImportSlot::ImportSlot;
  Result operator()(Args... args) const { return reinterpret_cast<Result (*)(Args...)>(resolve())(args...); }
};

template <class Function>
DriverExport Export(const char* name, Function* routine) {
  return {name, reinterpret_cast<ExportAddress>(routine)};
}

struct DriverImage {
  std::string name;  // module name, compared without regard to case
  PDRIVER_INITIALIZE entry = nullptr;
  std::vector<DriverExport> exports;
  std::vector<ImportSlot*> imports;
};

// Makes an image loadable by name in this process (all machines). A second image of the same name
// replaces the first for later loads.
void AddDriverImage(DriverImage image);

// Loads `module` on the calling thread's machine. `service` names its key under
// "\Registry\Machine\System\CurrentControlSet\Services" (default: the module name without its
// extension, in lower case). Results: STATUS_SUCCESS; STATUS_IMAGE_ALREADY_LOADED;
// STATUS_OBJECT_NAME_NOT_FOUND (no such image, also for an imported module);
// STATUS_PROCEDURE_NOT_FOUND (an import has no export); DriverEntry's failure.
NTSTATUS LoadDriver(std::string_view module, std::string_view service = {});
// Calls the driver's unload routine and forgets it. STATUS_INVALID_DEVICE_REQUEST when it has no
// unload routine or a loaded driver still imports from it; STATUS_OBJECT_NAME_NOT_FOUND when not loaded.
NTSTATUS UnloadDriver(std::string_view module);
bool DriverLoaded(std::string_view module);
// The driver object of a loaded module on this machine, else nullptr.
PDRIVER_OBJECT LoadedDriverObject(std::string_view module);

namespace detail {
void* DriverGlobalStorage(const char* module, const void* key, void* (*make)(), void (*destroy)(void*));
}

template <class T>
class DriverGlobal {
 public:
  explicit constexpr DriverGlobal(const char* module) : module_(module) {}
  T* get() const {
    return static_cast<T*>(detail::DriverGlobalStorage(
        module_, this, [] { return static_cast<void*>(new T{}); }, [](void* p) { delete static_cast<T*>(p); }));
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

 private:
  const char* module_;
};

}  // namespace kernel
