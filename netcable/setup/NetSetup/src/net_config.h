// The library's way into the network configuration: one configuration per export, with the write
// lock when the export changes something, and the walk over the physical adapters.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "winsys/netcfg.h"

namespace nicsetup {

// Holds one reference of an interface and releases it when it goes.
template <class T>
struct ReleaseRef {
  void operator()(T* object) const {
    if (object) object->Release();
  }
};
template <class T>
using Held = std::unique_ptr<T, ReleaseRef<T>>;

// A network configuration opened for one export and closed again when it goes.
class NetConfig {
 public:
  // `lock`: take the write lock (15 s), as every export that changes something does.
  explicit NetConfig(bool lock);
  ~NetConfig();
  NetConfig(const NetConfig&) = delete;
  NetConfig& operator=(const NetConfig&) = delete;

  HRESULT status() const { return status_; }
  bool ok() const { return SUCCEEDED(status_) && netCfg_; }
  INetCfg* get() const { return netCfg_; }

 private:
  HRESULT status_ = E_FAIL;
  INetCfg* netCfg_ = nullptr;
  INetCfgLock* lock_ = nullptr;
  bool comStarted_ = false;
};

// The component with this ANSI id, or nullptr (ids over 255 characters are never looked for).
INetCfgComponent* FindComponent(INetCfg* netCfg, const char* id);
// Calls `visit` with each physical adapter in order (present, with status 0, not the cable's own
// adapter) and its index, until it returns false.
void ForEachPhysicalAdapter(INetCfg* netCfg, const std::function<bool(INetCfgComponent*, int)>& visit);
// The component's id or display name as UTF-8.
std::string ComponentText(INetCfgComponent* component, bool displayName);
// The configuration's bindings interface of a component; nullptr when it has none.
INetCfgComponentBindings* Bindings(INetCfgComponent* component);

// A change counts when it did not fail and did not answer S_FALSE.
inline bool Changed(HRESULT result) { return SUCCEEDED(result) && result != S_FALSE; }

}  // namespace nicsetup
