// A machine's loaded drivers, their import bindings and their per-machine globals.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/loader.h"

namespace kernel::detail {

struct LoadedDriver {
  std::shared_ptr<const DriverImage> image;
  std::string module;  // folded
  std::vector<std::string> importsFrom;  // folded module names
  std::u16string registryPath;
  std::u16string driverName;
  std::u16string serviceName;
  DRIVER_EXTENSION extension{};
  DRIVER_OBJECT object{};
};

class LoaderState {
 public:
  std::recursive_mutex loadMutex;  // serialises loads and unloads (an entry routine may load more)
  std::map<std::string, std::unique_ptr<LoadedDriver>> drivers;  // by folded module name

  void bind(const ImportSlot* slot, ExportAddress address);
  void unbind(const ImportSlot* slot);
  ExportAddress bound(const ImportSlot* slot) const;

 private:
  mutable std::mutex bindingsMutex_;
  std::map<const ImportSlot*, ExportAddress> bindings_;
};

class GlobalStore {
 public:
  ~GlobalStore();
  void* storage(const char* module, const void* key, void* (*make)(), void (*destroy)(void*));
  // Discards the globals of `module` (folded name).
  void drop(const std::string& module);

 private:
  struct Slot {
    std::string module;
    void* object;
    void (*destroy)(void*);
  };
  std::mutex mutex_;
  std::map<const void*, Slot> slots_;
};

std::string FoldModuleName(std::string_view module);

}  // namespace kernel::detail
