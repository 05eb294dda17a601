// The network configuration exports: components installed and removed, bindings made, broken and
// asked about, and the physical adapters counted.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cable_names.h"
#include "net_config.h"
#include "nicsetup/nicsetup.h"
#include "winsys/utf16.h"

namespace {

using namespace nicsetup;

// The position is the class index callers pass to HrInstallNetComponent, so the order must stay.
// HrIsComponentInstalled also relies on adapters being entry 0.
constexpr GUID kClassTable[] = {
    {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},  // adapters
    {0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},  // protocols
    {0x4D36E974, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},  // services
    {0x4D36E973, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},  // clients
};

// The component is installed or removed on behalf of the user, not of another component, so the
// owner fields stay empty.
OBO_TOKEN UserToken() { return OBO_TOKEN{OBO_USER, nullptr, nullptr, nullptr, nullptr, FALSE}; }

// The result owns its reference and is null when the class does not offer the setup interface.
Held<INetCfgClassSetup> ClassSetup(INetCfg* netCfg, const GUID& classGuid) {
  INetCfgClassSetup* setup = nullptr;
  if (FAILED(netCfg->QueryNetCfgClass(&classGuid, IID_INetCfgClassSetup, reinterpret_cast<void**>(&setup))))
    return nullptr;
  return Held<INetCfgClassSetup>(setup);
}

// Disables the paths `matches` picks among the component's paths (above or below); 1 when any was
// disabled and the change applied.
int DisablePaths(const char* id, DWORD direction,
                 const std::function<bool(const std::vector<std::string>&, const std::string&)>& matches) {
  // Declared first so that it is destroyed last: the references held below must be released before
  // the configuration and COM are closed.
  NetConfig config(true);
  if (!config.ok()) return 0;
  Held<INetCfgComponent> component(FindComponent(config.get(), id));
  if (!component) return 0;
  Held<INetCfgComponentBindings> bindings(Bindings(component.get()));
  IEnumNetCfgBindingPath* rawPaths = nullptr;
  if (!bindings || FAILED(bindings->EnumBindingPaths(direction, &rawPaths))) return 0;
  Held<IEnumNetCfgBindingPath> paths(rawPaths);
  bool disabled = false;
  INetCfgBindingPath* rawPath = nullptr;
  while (paths->Next(1, &rawPath, nullptr) == S_OK) {
    Held<INetCfgBindingPath> path(rawPath);
    IEnumNetCfgBindingInterface* rawInterfaces = nullptr;
    // A path whose interfaces cannot be listed is passed over and stays as it is.
    if (FAILED(path->EnumBindingInterfaces(&rawInterfaces))) continue;
    Held<IEnumNetCfgBindingInterface> interfaces(rawInterfaces);
    // Each interface joins an upper component to a lower one. For a path P over M over A the
    // interfaces are P-M and M-A, which gives lowers {M, A} and firstUpper P.
    // HrUnbindAllComponents for M and HrUnbindAllAdapters for P would both pick this path.
    std::vector<std::string> lowers;
    std::string firstUpper;
    INetCfgBindingInterface* rawInterface = nullptr;
    while (interfaces->Next(1, &rawInterface, nullptr) == S_OK) {
      Held<INetCfgBindingInterface> item(rawInterface);
      INetCfgComponent* end = nullptr;
      if (firstUpper.empty() && SUCCEEDED(item->GetUpperComponent(&end))) {
        firstUpper = ComponentText(end, false);
        end->Release();
      }
      if (SUCCEEDED(item->GetLowerComponent(&end))) {
        lowers.push_back(ComponentText(end, false));
        end->Release();
      }
    }
    // One path that refuses to be disabled does not stop the others; a single success is enough to
    // go on to Apply.
    if (matches(lowers, firstUpper) && SUCCEEDED(path->Enable(FALSE))) disabled = true;
  }
  // The disabled paths take effect with Apply, which is skipped when nothing was changed.
  return disabled && SUCCEEDED(config.get()->Apply()) ? 1 : 0;
}

// Runs `change` on the protocol's bindings toward the adapter and applies what it changed.
int ChangeBinding(const char* protocolId, const char* adapterId,
                  const std::function<HRESULT(INetCfgComponentBindings*, INetCfgComponent*)>& change) {
  NetConfig config(true);
  if (!config.ok()) return 0;
  // FindComponent answers null for a null or overlong id, so such arguments end in 0 below.
  Held<INetCfgComponent> protocol(FindComponent(config.get(), protocolId));
  Held<INetCfgComponent> adapter(FindComponent(config.get(), adapterId));
  if (!protocol || !adapter) return 0;
  Held<INetCfgComponentBindings> bindings(Bindings(protocol.get()));
  // The callbacks return S_FALSE when there is nothing to do; that gives 0 without an Apply.
  if (!bindings || !Changed(change(bindings.get(), adapter.get()))) return 0;
  // S_FALSE from Apply counts as no change here, while the install and disable exports accept it.
  return Changed(config.get()->Apply()) ? 1 : 0;
}

// Opens a write-locked configuration and runs `work` with the protocol's bindings; 0 when any of it
// cannot be had.
int WithProtocolBindings(const char* protocolId,
                         const std::function<int(INetCfg*, INetCfgComponentBindings*)>& work) {
  NetConfig config(true);
  if (!config.ok()) return 0;
  Held<INetCfgComponent> protocol(FindComponent(config.get(), protocolId));
  if (!protocol) return 0;
  Held<INetCfgComponentBindings> bindings(Bindings(protocol.get()));
  // The work runs while the lock is held, and both pointers are only borrowed for the call.
  return bindings ? work(config.get(), bindings.get()) : 0;
}

}  // namespace

extern "C" {

int HrInstallNetComponent(LPCSTR id, DWORD classIndex) {
  // The index is checked before it reaches the table: 3 is the last valid one, 4 is refused.
  if (classIndex >= std::size(kClassTable) || !id || std::string_view(id).size() > 255) return 0;
  NetConfig config(true);
  if (!config.ok()) return 0;
  auto setup = ClassSetup(config.get(), kClassTable[classIndex]);
  if (!setup) return 0;
  const std::u16string wide = winsys::Utf8ToUtf16(id);
  OBO_TOKEN token = UserToken();
  INetCfgComponent* installed = nullptr;
  const HRESULT result =
      setup->Install(wide.c_str(), &token, NSF_POSTSYSINSTALL, 0, nullptr, nullptr, &installed);
  // Only the installation matters, so the returned component is let go at once.
  if (installed) installed->Release();
  // SUCCEEDED also accepts success codes that ask for a restart, such as NETCFG_S_REBOOT.
  return SUCCEEDED(result) && SUCCEEDED(config.get()->Apply()) ? 1 : 0;
}

int HrUninstallNetComponent(LPCSTR id) {
  NetConfig config(true);
  if (!config.ok()) return 0;
  Held<INetCfgComponent> component(FindComponent(config.get(), id));
  GUID classGuid{};
  if (!component || FAILED(component->GetClassGuid(&classGuid))) return 0;
  // The class comes from the component itself, so the caller need not name it as for the
  // installation.
  auto setup = ClassSetup(config.get(), classGuid);
  if (!setup) return 0;
  OBO_TOKEN token = UserToken();
  if (FAILED(setup->DeInstall(component.get(), &token, nullptr))) return 0;
  return SUCCEEDED(config.get()->Apply()) ? 1 : 0;
}

int HrIsComponentInstalled(LPCSTR id) {
  // Only a question is asked, so no write lock is taken.
  NetConfig config(false);
  if (!config.ok()) return 0;
  Held<INetCfgComponent> component(FindComponent(config.get(), id));
  GUID classGuid{};
  if (!component || FAILED(component->GetClassGuid(&classGuid))) return 0;
  // For a protocol, service or client, being found in the configuration is enough.
  if (std::memcmp(&classGuid, &kClassTable[0], sizeof classGuid) != 0) return 1;
  ULONG status = 0;
  // Only the success of the call counts, not the status value; the physical adapter walk is
  // stricter and wants status 0.
  return SUCCEEDED(component->GetDeviceStatus(&status)) ? 1 : 0;
}

int HrUnbindAllComponents(LPCSTR id) {
  if (!id) return 0;
  const std::string wanted = id;
  // The component has to be the lower end of some interface in the path, at whatever depth.
  return DisablePaths(id, EBP_ABOVE, [&](const std::vector<std::string>& lowers, const std::string&) {
    for (const auto& lower : lowers)
      if (SameText(lower, wanted)) return true;
    return false;
  });
}

int HrUnbindAllAdapters(LPCSTR id) {
  if (!id) return 0;
  const std::string wanted = id;
  // Only the top of the path is compared, so paths that merely pass through the component stay
  // enabled.
  return DisablePaths(id, EBP_BELOW,
                      [&](const std::vector<std::string>&, const std::string& upper) { return SameText(upper, wanted); });
}

int HrIsBoundTo(LPCSTR upperId, LPCSTR lowerId) {
  NetConfig config(false);
  if (!config.ok()) return 0;
  Held<INetCfgComponent> upper(FindComponent(config.get(), upperId));
  Held<INetCfgComponent> lower(FindComponent(config.get(), lowerId));
  if (!upper || !lower) return 0;
  Held<INetCfgComponentBindings> bindings(Bindings(upper.get()));
  // "Not bound" comes back as S_FALSE, itself a success code, hence the exact comparison.
  return bindings && bindings->IsBoundTo(lower.get()) == S_OK ? 1 : 0;
}

int HrBindProtocolToAdapter(LPCSTR protocolId, LPCSTR adapterId) {
  return ChangeBinding(protocolId, adapterId, [](INetCfgComponentBindings* bindings, INetCfgComponent* adapter) {
    // An adapter the protocol cannot bind to gives S_FALSE, so ChangeBinding answers 0 and applies
    // nothing.
    return bindings->IsBindableTo(adapter) == S_OK ? bindings->BindTo(adapter) : S_FALSE;
  });
}

int HrUnbindProtocolFromAdapter(LPCSTR protocolId, LPCSTR adapterId) {
  return ChangeBinding(protocolId, adapterId, [](INetCfgComponentBindings* bindings, INetCfgComponent* adapter) {
    // Unbinding a pair that is not bound likewise answers 0.
    return bindings->IsBoundTo(adapter) == S_OK ? bindings->UnbindFrom(adapter) : S_FALSE;
  });
}

int HrBindProtocolByIndex(LPCSTR protocolId, int index) {
  return WithProtocolBindings(protocolId, [&](INetCfg* netCfg, INetCfgComponentBindings* bindings) {
    int result = 0;
    ForEachPhysicalAdapter(netCfg, [&](INetCfgComponent* adapter, int position) {
      // True means go on to the next adapter. For index 1 of three, position 0 is passed over, 1
      // is bound and ends the walk, and 2 is not visited.
      if (index != -1 && position != index) return true;
      if (Changed(bindings->BindTo(adapter))) result = 1;
      return index == -1;
    });
    // One Apply covers all the bindings made in the walk; with -1, one new binding is enough for
    // success.
    return result == 1 && SUCCEEDED(netCfg->Apply()) ? 1 : 0;
  });
}

int HrDetectProtocolBindingByIndex(LPCSTR protocolId, int index) {
  return WithProtocolBindings(protocolId, [&](INetCfg* netCfg, INetCfgComponentBindings* bindings) {
    // Stays 0 when the index lies beyond the last physical adapter.
    int result = 0;
    ForEachPhysicalAdapter(netCfg, [&](INetCfgComponent* adapter, int position) {
      if (index != -1 && position != index) return true;
      result = bindings->IsBoundTo(adapter) == S_OK ? 1 : 0;
      // Ends the walk after one answer; with -1 that is the first adapter's, bound or not.
      return false;
    });
    return result;
  });
}

int HrIsProtocolBound(LPCSTR protocolId) {
  return WithProtocolBindings(protocolId, [&](INetCfg* netCfg, INetCfgComponentBindings* bindings) {
    int result = 0;
    ForEachPhysicalAdapter(netCfg, [&](INetCfgComponent* adapter, int) {
      if (bindings->IsBoundTo(adapter) == S_OK) result = 1;
      // The walk stops at the first adapter the protocol is bound to.
      return result == 0;
    });
    return result;
  });
}

int HrGetAdapterCount() {
  NetConfig config(false);
  if (!config.ok()) return 0;
  int count = 0;
  // The same walk numbers the adapters for the index exports, so valid indexes run from 0 to this
  // count less one.
  ForEachPhysicalAdapter(config.get(), [&](INetCfgComponent*, int) {
    ++count;
    return true;
  });
  return count;
}

}  // extern "C"
