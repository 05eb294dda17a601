/*
 * Opens the COM network configuration, with the write lock if asked, and looks up components,
 * their texts, their bindings and the physical adapters in it. The constructor starts COM, creates
 * the object, takes the lock and initialises; the destructor undoes this. Callers must check ok()
 * before using get(), since a failed step leaves it null. References from FindComponent and
 * Bindings belong to the caller.
 */
#include "net_config.h"

#include <string_view>

#include "cable_names.h"
#include "winsys/utf16.h"

namespace nicsetup {
namespace {

constexpr DWORD kWriteLockTimeoutMs = 15000;
constexpr const char16_t* kClientDescription = u"Norvalis network component setup DLL";
constexpr GUID kAdapterClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr std::size_t kMaxIdLength = 255;

}  // namespace

NetConfig::NetConfig(bool lock) {
  status_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(status_)) return;
  // S_FALSE, meaning COM already runs on this thread, is a success as well and needs its own
  // CoUninitialize.
  comStarted_ = true;
  status_ = CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_INPROC_SERVER, IID_INetCfg,
                             reinterpret_cast<void**>(&netCfg_));
  if (SUCCEEDED(status_) && lock) {
    // The lock has to be held before Initialize for the configuration to be changeable.
    status_ = netCfg_->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&lock_));
    if (SUCCEEDED(status_)) {
      LPWSTR holder = nullptr;
      status_ = lock_->AcquireWriteLock(kWriteLockTimeoutMs, kClientDescription, &holder);
      CoTaskMemFree(holder);
      // S_FALSE means someone else still holds the lock. It is a success code, so it is turned
      // into an error here.
      if (status_ == S_FALSE) status_ = NETCFG_E_NO_WRITE_LOCK;
      if (FAILED(status_)) {
        lock_->Release();
        // From here on a non-null lock_ means that the lock is really held, which the later
        // cleanup relies on.
        lock_ = nullptr;
      }
    }
  }
  if (SUCCEEDED(status_)) {
    status_ = netCfg_->Initialize(nullptr);
    if (SUCCEEDED(status_)) return;
    if (lock_) lock_->ReleaseWriteLock();
  }
  if (lock_) lock_->Release();
  lock_ = nullptr;
  if (netCfg_) netCfg_->Release();
  // The null pointer tells the destructor to skip Uninitialize; COM is still closed there.
  netCfg_ = nullptr;
}

NetConfig::~NetConfig() {
  if (netCfg_) {
    netCfg_->Uninitialize();
    if (lock_) {
      lock_->ReleaseWriteLock();
      lock_->Release();
    }
    netCfg_->Release();
  }
  if (comStarted_) CoUninitialize();
}

INetCfgComponent* FindComponent(INetCfg* netCfg, const char* id) {
  if (!id || std::string_view(id).size() > kMaxIdLength) return nullptr;
  const std::u16string wide = winsys::Utf8ToUtf16(id);
  INetCfgComponent* component = nullptr;
  // A missing component is answered with S_FALSE, so SUCCEEDED would not do.
  if (netCfg->FindComponent(wide.c_str(), &component) != S_OK) return nullptr;
  return component;
}

std::string ComponentText(INetCfgComponent* component, bool displayName) {
  LPWSTR text = nullptr;
  const HRESULT result = displayName ? component->GetDisplayName(&text) : component->GetId(&text);
  std::string out = SUCCEEDED(result) && text ? winsys::Utf16ToUtf8(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

INetCfgComponentBindings* Bindings(INetCfgComponent* component) {
  INetCfgComponentBindings* bindings = nullptr;
  if (FAILED(component->QueryInterface(IID_INetCfgComponentBindings, reinterpret_cast<void**>(&bindings))))
    return nullptr;
  return bindings;
}

void ForEachPhysicalAdapter(INetCfg* netCfg, const std::function<bool(INetCfgComponent*, int)>& visit) {
  INetCfgClass* adapters = nullptr;
  if (FAILED(netCfg->QueryNetCfgClass(&kAdapterClass, IID_INetCfgClass, reinterpret_cast<void**>(&adapters)))) return;
  IEnumNetCfgComponent* list = nullptr;
  if (SUCCEEDED(adapters->EnumComponents(&list))) {
    int index = 0;
    INetCfgComponent* adapter = nullptr;
    bool going = true;
    while (going && list->Next(1, &adapter, nullptr) == S_OK) {
      DWORD characteristics = 0;
      ULONG status = 1;
      const bool physical = SUCCEEDED(adapter->GetCharacteristics(&characteristics)) &&
                            (characteristics & NCF_PHYSICAL) && SUCCEEDED(adapter->GetDeviceStatus(&status)) &&
                            status == 0 && !SameText(ComponentText(adapter, false), "netbulk");
      // The index counts only adapters that pass the test: with a physical, a virtual and a
      // physical one, the visitor gets 0 and 1.
      if (physical) going = visit(adapter, index++);
      // The walk's reference ends here, so a visitor must not keep the pointer without its own
      // AddRef.
      adapter->Release();
    }
    list->Release();
  }
  adapters->Release();
}

}  // namespace nicsetup
