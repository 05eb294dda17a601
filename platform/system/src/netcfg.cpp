// The network configuration objects. Every object of one configuration shares its state; components,
// classes and paths keep the configuration alive while they are held.
#include "winsys/netcfg.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device_tree.h"
#include "netcfg_lock.h"
#include "netcfg_state.h"
#include "registry_path.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

const GUID CLSID_CNetCfg = {0x5B035261, 0x40F9, 0x11D1, {0xAA, 0xEC, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_INetCfg = {0xC0E8AE93, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const GUID IID_INetCfgLock = {0xC0E8AE9F, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const GUID IID_INetCfgClass = {0xC0E8AE97, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const GUID IID_INetCfgClassSetup = {0xC0E8AE9D, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const GUID IID_INetCfgComponent = {0xC0E8AE99, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const GUID IID_INetCfgComponentBindings = {
    0xC0E8AE9E, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};

namespace {

using namespace winsys::detail;

// A GUID is 16 bytes without padding, so comparing the raw bytes compares the values.
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Makes a UTF-16 copy that the caller owns and frees with CoTaskMemFree, which is why it uses
// malloc and not new. The extra unit holds the terminator: "eth" takes 4 units, 8 bytes. The
// result is null when the allocation fails.
LPWSTR TaskString(const std::string& text) {
  const std::u16string wide = winsys::Utf8ToUtf16(text);
  auto* copy = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
  if (!copy) return nullptr;
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = u'\0';
  return copy;
}

// Reference counting shared by every object here.
template <class... Interfaces>
class Counted : public Interfaces... {
 public:
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    // The new count is kept in a local because count_ is gone once the object has deleted itself.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() = default;

 private:
  // Starts at 1, so a new object already carries the reference of whoever created it and needs no
  // AddRef before it is handed out.
  std::atomic<ULONG> count_{1};
};

// The configuration's shared state.
struct Configuration {
  bool initialized = false;
  NetState state;
  NetCfgWriteLock lock;
};

class Component;

// A held reference to the configuration for the objects that come from it.
using Shared = std::shared_ptr<Configuration>;

// Holds a component's bind name, not a pointer to its record, and looks the record up again on
// each call. That keeps the object usable when the state is reloaded or its collection moves its
// elements.
class Component final : public Counted<INetCfgComponent, INetCfgComponentBindings> {
 public:
  Component(Shared config, std::string bindName) : config_(std::move(config)), bindName_(std::move(bindName)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The casts matter: each interface base has its own address inside the object. IUnknown is
    // answered through INetCfgComponent whichever interface was asked, so callers can compare
    // identities.
    if (Same(iid, IID_INetCfgComponent) || Same(iid, IID_IUnknown)) *object = static_cast<INetCfgComponent*>(this);
    else if (Same(iid, IID_INetCfgComponentBindings)) *object = static_cast<INetCfgComponentBindings*>(this);
    else return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  // Null once the component is marked removed, after Uninitialize has emptied the state, or when a
  // reload no longer finds it. The getters turn that into E_UNEXPECTED.
  NetComponent* own() { return config_->state.find(bindName_); }
  const std::string& bindName() const { return bindName_; }

  HRESULT GetId(LPWSTR* id) override {
    auto* c = own();
    if (!c) return E_UNEXPECTED;
    // One test covers both a null id and a failed copy; either ends as E_POINTER.
    return id && (*id = TaskString(c->id)) ? S_OK : E_POINTER;
  }
  HRESULT GetDisplayName(LPWSTR* name) override {
    auto* c = own();
    if (!c) return E_UNEXPECTED;
    return name && (*name = TaskString(c->displayName)) ? S_OK : E_POINTER;
  }
  HRESULT GetCharacteristics(DWORD* characteristics) override {
    auto* c = own();
    if (!c) return E_UNEXPECTED;
    if (!characteristics) return E_POINTER;
    *characteristics = c->characteristics;
    return S_OK;
  }
  HRESULT GetClassGuid(GUID* classGuid) override {
    auto* c = own();
    if (!c) return E_UNEXPECTED;
    if (!classGuid) return E_POINTER;
    *classGuid = ClassGuidOf(c->kind);
    return S_OK;
  }
  HRESULT GetDeviceStatus(ULONG* status) override {
    auto* c = own();
    if (!c) return E_UNEXPECTED;
    if (!status) return E_POINTER;
    if (c->kind != NetKind::Adapter) return E_UNEXPECTED;
    // An adapter has no status while its device is absent, which is different from a status of 0.
    if (!c->deviceStatus) return HRESULT_NO_SUCH_DEVINST;
    *status = *c->deviceStatus;
    return S_OK;
  }

  HRESULT BindTo(INetCfgComponent* lower) override;
  HRESULT UnbindFrom(INetCfgComponent* lower) override;
  HRESULT IsBoundTo(INetCfgComponent* lower) override;
  HRESULT IsBindableTo(INetCfgComponent* lower) override;
  HRESULT EnumBindingPaths(DWORD flags, IEnumNetCfgBindingPath** paths) override;

 private:
  Shared config_;
  std::string bindName_;
};

// Turns an interface pointer from the caller into a record of the given configuration. The
// dynamic_cast gives null for a null pointer or for another implementation of the interface, and a
// removed component is not found either.
NetComponent* Lower(INetCfgComponent* lower, Configuration& config) {
  auto* component = dynamic_cast<Component*>(lower);
  return component ? config.state.find(component->bindName()) : nullptr;
}

// Walks a list of bind names taken when the enumeration began, so later installs do not appear in
// it. A name removed meanwhile still yields an object, whose getters then return E_UNEXPECTED.
class ComponentList final : public Counted<IEnumNetCfgComponent> {
 public:
  ComponentList(Shared config, std::vector<std::string> names) : config_(std::move(config)), names_(std::move(names)) {}
  HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
  // S_OK means the full count was delivered. With 3 names and a count of 2, the first call gives 2
  // and S_OK, the second gives 1 and S_FALSE. The caller owns one reference to each object in out.
  HRESULT Next(ULONG count, INetCfgComponent** out, ULONG* fetched) override {
    ULONG given = 0;
    while (given < count && next_ < names_.size()) out[given++] = new Component(config_, names_[next_++]);
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

 private:
  Shared config_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

// One link of a binding path: an upper component and the one directly below it. Each getter
// creates a new object that the caller must release.
class BindingInterface final : public Counted<INetCfgBindingInterface> {
 public:
  BindingInterface(Shared config, std::string upper, std::string lower)
      : config_(std::move(config)), upper_(std::move(upper)), lower_(std::move(lower)) {}
  HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
  HRESULT GetUpperComponent(INetCfgComponent** component) override {
    return component ? (*component = new Component(config_, upper_), S_OK) : E_POINTER;
  }
  HRESULT GetLowerComponent(INetCfgComponent** component) override {
    return component ? (*component = new Component(config_, lower_), S_OK) : E_POINTER;
  }

 private:
  Shared config_;
  std::string upper_, lower_;
};

class InterfaceList final : public Counted<IEnumNetCfgBindingInterface> {
 public:
  InterfaceList(Shared config, std::vector<std::string> path) : config_(std::move(config)), path_(std::move(path)) {}
  HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
  HRESULT Next(ULONG count, INetCfgBindingInterface** out, ULONG* fetched) override {
    ULONG given = 0;
    // Neighbours in the path form the links, so svc, tcp, nic gives svc-tcp and then tcp-nic: one
    // link fewer than there are names. Adding 1 on the left also keeps an empty path from
    // underflowing.
    while (given < count && next_ + 1 < path_.size()) {
      out[given++] = new BindingInterface(config_, path_[next_], path_[next_ + 1]);
      ++next_;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

 private:
  Shared config_;
  std::vector<std::string> path_;
  std::size_t next_ = 0;
};

// One path from its owner, the first name, down to an adapter. The path must not be empty, since
// the owner is read with front(); those from pathsBelow hold at least two names.
class BindingPath final : public Counted<INetCfgBindingPath> {
 public:
  BindingPath(Shared config, std::vector<std::string> path) : config_(std::move(config)), path_(std::move(path)) {}
  HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
  HRESULT IsEnabled() override { return config_->state.pathEnabled(path_) ? S_OK : S_FALSE; }
  HRESULT Enable(BOOL enable) override {
    NetComponent* owner = config_->state.find(path_.front());
    if (!owner) return E_UNEXPECTED;
    // Disabling notes the path's name with its owner and leaves the bindings alone, so other paths
    // that share a link stay as they were.
    if (!enable) {
      owner->disabled.insert(PathName(path_));
      return S_OK;
    }
    owner->disabled.erase(PathName(path_));
    // A path counts as enabled only when each of its links is bound, so clearing the disabled mark
    // is not enough. Enabling svc, tcp, nic binds svc to tcp and also tcp to nic, which the path
    // tcp, nic shares.
    for (std::size_t i = 0; i + 1 < path_.size(); ++i)
      if (NetComponent* upper = config_->state.find(path_[i])) upper->bound.insert(path_[i + 1]);
    return S_OK;
  }
  HRESULT EnumBindingInterfaces(IEnumNetCfgBindingInterface** interfaces) override {
    return interfaces ? (*interfaces = new InterfaceList(config_, path_), S_OK) : E_POINTER;
  }

 private:
  Shared config_;
  std::vector<std::string> path_;
};

class PathList final : public Counted<IEnumNetCfgBindingPath> {
 public:
  PathList(Shared config, std::vector<std::vector<std::string>> paths)
      : config_(std::move(config)), paths_(std::move(paths)) {}
  HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
  HRESULT Next(ULONG count, INetCfgBindingPath** out, ULONG* fetched) override {
    ULONG given = 0;
    while (given < count && next_ < paths_.size()) out[given++] = new BindingPath(config_, paths_[next_++]);
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

 private:
  Shared config_;
  std::vector<std::vector<std::string>> paths_;
  std::size_t next_ = 0;
};

HRESULT Component::BindTo(INetCfgComponent* lower) {
  NetComponent* upper = own();
  NetComponent* target = Lower(lower, *config_);
  if (!upper || !target) return E_INVALIDARG;
  // The kinds decide, not the current bindings: a protocol goes on an adapter, a service or client
  // on a protocol.
  if (!Bindable(upper->kind, target->kind)) return NETCFG_E_NOT_BINDABLE;
  upper->bound.insert(target->bindName);
  const std::string prefix = upper->bindName + "|" + target->bindName;
  std::erase_if(upper->disabled, [&](const std::string& path) { return path.rfind(prefix, 0) == 0; });
  return S_OK;
}

// Removes the direct link only. Disabled marks of paths through it stay in place, and S_FALSE
// tells that there was no such link.
HRESULT Component::UnbindFrom(INetCfgComponent* lower) {
  NetComponent* upper = own();
  NetComponent* target = Lower(lower, *config_);
  if (!upper || !target) return E_INVALIDARG;
  return upper->bound.erase(target->bindName) ? S_OK : S_FALSE;
}

// A link in the bound set is needed but may not be enough: when paths run through it, at least one
// must be enabled. A service bound to a protocol whose paths are all disabled therefore gives
// S_FALSE.
HRESULT Component::IsBoundTo(INetCfgComponent* lower) {
  NetComponent* upper = own();
  NetComponent* target = Lower(lower, *config_);
  if (!upper || !target) return E_INVALIDARG;
  if (!upper->bound.count(target->bindName)) return S_FALSE;
  bool anyPath = false;
  for (const auto& path : config_->state.pathsBelow(*upper)) {
    // The second name is the component directly below the owner, so this keeps the paths that
    // start with the link in question.
    if (path[1] != target->bindName) continue;
    anyPath = true;
    if (config_->state.pathEnabled(path)) return S_OK;
  }
  // With no path at all, such as a service on a protocol when there are no adapters, the link
  // alone counts as bound.
  return anyPath ? S_FALSE : S_OK;
}

HRESULT Component::IsBindableTo(INetCfgComponent* lower) {
  NetComponent* upper = own();
  NetComponent* target = Lower(lower, *config_);
  if (!upper || !target) return E_INVALIDARG;
  return Bindable(upper->kind, target->kind) ? S_OK : S_FALSE;
}

// Lists possible paths, enabled or not. For tcp between svc and nic, EBP_BELOW gives tcp, nic and
// EBP_ABOVE gives svc, tcp, nic. Both flags may be set, and the paths below then come first. The
// search above skips the first name, so a component's own paths are not listed twice.
HRESULT Component::EnumBindingPaths(DWORD flags, IEnumNetCfgBindingPath** paths) {
  NetComponent* self = own();
  if (!self || !paths) return E_INVALIDARG;
  std::vector<std::vector<std::string>> found;
  if (flags & EBP_BELOW) found = config_->state.pathsBelow(*self);
  if (flags & EBP_ABOVE)
    for (auto& owner : config_->state.components)
      if (!owner.removed)
        for (auto& path : config_->state.pathsBelow(owner))
          if (std::find(path.begin() + 1, path.end(), self->bindName) != path.end()) found.push_back(path);
  *paths = new PathList(config_, std::move(found));
  return S_OK;
}

class NetClass final : public Counted<INetCfgClass, INetCfgClassSetup> {
 public:
  NetClass(Shared config, NetKind kind) : config_(std::move(config)), kind_(kind) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (Same(iid, IID_INetCfgClass) || Same(iid, IID_IUnknown)) *object = static_cast<INetCfgClass*>(this);
    else if (Same(iid, IID_INetCfgClassSetup)) *object = static_cast<INetCfgClassSetup*>(this);
    else return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) override {
    if (!id) return E_INVALIDARG;
    NetComponent* found = config_->state.findById(winsys::Utf16ToUtf8(id));
    // The search by id covers the components of all kinds, so one of another class must be turned
    // away here.
    if (!found || found->kind != kind_) return S_FALSE;
    // The out pointer is optional; without it the call just tells whether the component is there.
    if (component) *component = new Component(config_, found->bindName);
    return S_OK;
  }
  HRESULT EnumComponents(IEnumNetCfgComponent** components) override {
    if (!components) return E_POINTER;
    std::vector<std::string> names;
    for (auto* c : config_->state.ofKind(kind_)) names.push_back(c->bindName);
    *components = new ComponentList(config_, std::move(names));
    return S_OK;
  }

  // Adds a component to the state in memory; the registry gets it with Apply. An id that is
  // already present is handed back as it is, without reading an INF or changing its bindings.
  HRESULT Install(LPCWSTR id, OBO_TOKEN*, DWORD, DWORD, LPCWSTR, LPCWSTR, INetCfgComponent** component) override {
    if (!id || !*id) return E_INVALIDARG;
    if (!config_->lock.held()) return NETCFG_E_NO_WRITE_LOCK;
    if (kind_ == NetKind::Adapter) return E_INVALIDARG;  // adapters come with their devices
    const std::string wanted = winsys::Utf16ToUtf8(id);
    NetComponent* existing = config_->state.findById(wanted);
    if (!existing) {
      std::optional<NetComponent> made;
      // Exceptions must not cross the COM interface, so a registry failure becomes an HRESULT.
      try {
        made = ComponentFromInf(kind_, wanted);
      } catch (const winsys::RegistryError&) {
        return E_FAIL;
      }
      if (!made) return HRESULT_NO_DRIVER_SELECTED;
      config_->state.components.push_back(std::move(*made));
      // Taken after the move into the collection, so the bindings below go to the stored record
      // and not to the emptied local.
      existing = &config_->state.components.back();
      // A new component starts out bound to whatever it can sit on: a protocol to the adapters, a
      // service or client to the protocols.
      const NetKind lowerKind = kind_ == NetKind::Protocol ? NetKind::Adapter : NetKind::Protocol;
      for (auto* lower : config_->state.ofKind(lowerKind)) existing->bound.insert(lower->bindName);
      // A protocol also has kinds above it. With 2 adapters and 1 service present, a new protocol
      // gets 2 bindings and the service gets 1 to it.
      if (kind_ == NetKind::Protocol)
        for (NetKind upperKind : {NetKind::Service, NetKind::Client})
          for (auto* upper : config_->state.ofKind(upperKind)) upper->bound.insert(existing->bindName);
    }
    if (component) *component = new Component(config_, existing->bindName);
    return S_OK;
  }
  HRESULT DeInstall(INetCfgComponent* component, OBO_TOKEN*, LPWSTR* references) override {
    if (references) *references = nullptr;
    if (!config_->lock.held()) return NETCFG_E_NO_WRITE_LOCK;
    NetComponent* target = Lower(component, *config_);
    if (!target || target->kind != kind_ || kind_ == NetKind::Adapter) return E_INVALIDARG;
    // The record stays, marked, because Apply needs its key to delete it from the registry. Until
    // then Cancel brings the component back by loading the state again.
    target->removed = true;
    // Bindings are names, so the others must forget this one, or a component installed later under
    // the same name would seem bound already.
    for (auto& other : config_->state.components) other.bound.erase(target->bindName);
    return S_OK;
  }

 private:
  Shared config_;
  NetKind kind_;
};

class NetCfg final : public Counted<INetCfg, INetCfgLock> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (Same(iid, IID_INetCfg) || Same(iid, IID_IUnknown)) *object = static_cast<INetCfg*>(this);
    else if (Same(iid, IID_INetCfgLock)) *object = static_cast<INetCfgLock*>(this);
    else return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  HRESULT Initialize(void*) override {
    if (config_->initialized) return NETCFG_E_ALREADY_INITIALIZED;
    try {
      // The flag is set after the load, so a failed Initialize can be called again.
      config_->state = LoadNetState();
    } catch (const winsys::RegistryError&) {
      return E_FAIL;
    }
    config_->initialized = true;
    return S_OK;
  }
  HRESULT Uninitialize() override {
    if (!config_->initialized) return NETCFG_E_NOT_INITIALIZED;
    config_->initialized = false;
    // Changes not applied are lost here. Objects handed out before stay valid but no longer find
    // their components. The write lock is left as it was.
    config_->state = NetState{};
    return S_OK;
  }
  HRESULT Apply() override {
    if (!config_->initialized) return NETCFG_E_NOT_INITIALIZED;
    // Writing the registry needs the lock, while Cancel, which just reads it again, does not.
    if (!config_->lock.held()) return NETCFG_E_NO_WRITE_LOCK;
    try {
      return ApplyNetState(config_->state) ? S_OK : E_FAIL;
    } catch (const winsys::RegistryError&) {
      return E_FAIL;
    }
  }
  HRESULT Cancel() override { return config_->initialized ? Reload() : NETCFG_E_NOT_INITIALIZED; }
  HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) override {
    if (!config_->initialized) return NETCFG_E_NOT_INITIALIZED;
    if (!id) return E_INVALIDARG;
    NetComponent* found = config_->state.findById(winsys::Utf16ToUtf8(id));
    if (!found) return S_FALSE;
    if (component) *component = new Component(config_, found->bindName);
    return S_OK;
  }
  HRESULT QueryNetCfgClass(const GUID* classGuid, REFIID iid, void** object) override {
    if (!config_->initialized) return NETCFG_E_NOT_INITIALIZED;
    if (!classGuid || !object) return E_INVALIDARG;
    auto kind = KindOf(*classGuid);
    if (!kind) return E_INVALIDARG;
    auto* made = new NetClass(config_, *kind);
    // The new object starts with one reference and a successful query adds the caller's. The
    // Release below drops the first, so a refused interface frees the object at once and a granted
    // one leaves the caller as sole owner.
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
  }

  HRESULT AcquireWriteLock(DWORD timeoutMs, LPCWSTR description, LPWSTR* holder) override {
    if (holder) *holder = nullptr;
    std::string other;
    if (config_->lock.acquire(timeoutMs, description ? winsys::Utf16ToUtf8(description) : std::string(), other))
      return S_OK;
    // The caller frees this copy with CoTaskMemFree. It is empty text when no holder description
    // could be read.
    if (holder) *holder = TaskString(other);
    return S_FALSE;
  }
  HRESULT ReleaseWriteLock() override {
    config_->lock.release();
    return S_OK;
  }

 private:
  HRESULT Reload() {
    try {
      config_->state = LoadNetState();
    } catch (const winsys::RegistryError&) {
      return E_FAIL;
    }
    return S_OK;
  }
  // Created together with the NetCfg object, but it can outlive it: a component still held keeps
  // the state and the lock.
  Shared config_ = std::make_shared<Configuration>();
};

// Counts the open CoInitializeEx calls of each thread. The first returns S_OK and a nested one
// S_FALSE, and both need their own CoUninitialize.
thread_local int comUsers = 0;

}  // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD) { return comUsers++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // A call without a match is ignored. A count of -1 would make the next first CoInitializeEx
  // return S_FALSE.
  if (comUsers > 0) --comUsers;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Aggregation is refused with the same code as an unknown class.
  if (outer || !Same(clsid, CLSID_CNetCfg)) return static_cast<HRESULT>(0x80040154);  // not registered
  auto* made = new NetCfg();
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

// Must stay paired with the malloc in TaskString.
void CoTaskMemFree(void* memory) { std::free(memory); }

}  // extern "C"
