/*
 * Holds a machine's network components and their bindings in memory and moves them to and from the
 * registry. LoadNetState reads adapters from the device tree and protocols, services and clients
 * from their class keys. Callers then change the records in place through the pointers that the
 * find methods return, which must not be kept across a change to the collection. ApplyNetState
 * writes all but the adapters back, and ComponentFromInf builds a new record from a driver's INF
 * for the caller to add.
 */
#include "netcfg_state.h"

#include <algorithm>
#include <cstdio>

#include "device_tree.h"
#include "registry_path.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "winsys/inf_file.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi_inf.h"
#include "winsys/utf16.h"

namespace winsys::detail {
namespace {

constexpr std::string_view kNetworkKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Network";
constexpr const char* kLegacyGuid = "{8ECC055D-047F-11D1-A537-0000F8753ED1}";

struct KindGuid {
  NetKind kind;
  GUID guid;
};

// Read in both directions, by ClassGuidOf and KindOf, so a kind and its GUID must each appear
// once.
constexpr KindGuid kKinds[] = {
    {NetKind::Adapter, {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {NetKind::Protocol, {0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {NetKind::Service, {0x4D36E974, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {NetKind::Client, {0x4D36E973, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
};

std::vector<std::string> MultiValue(const RegistryStore& registry, const std::string& key, const char* name) {
  std::vector<std::string> items;
  auto value = registry.value(key, name);
  // A missing value and one of another type both give an empty list.
  if (auto list = value ? value->asMultiString() : std::nullopt)
    for (const auto& item : *list) items.push_back(Utf16ToUtf8(item));
  return items;
}

RegistryValue Multi(const std::set<std::string>& items) {
  std::vector<std::u16string> wide;
  for (const auto& item : items) wide.push_back(Utf8ToUtf16(item));
  return RegistryValue::MultiString(wide);
}

RegistryValue Text(const std::string& text) { return RegistryValue::String(Utf8ToUtf16(text)); }

// Walks the three levels bus, device and instance below the enum key. An instance counts as an
// adapter when its ClassGUID is the network one and its Driver value names a class key. A level
// that cannot be read counts as empty.
void LoadAdapters(const RegistryStore& registry, NetState& state) {
  const std::string netGuid = FoldName(GuidText(ClassGuidOf(NetKind::Adapter)));
  for (const auto& bus : registry.subkeyNames(kEnumKey).value_or(std::vector<std::string>{}))
    for (const auto& device : registry.subkeyNames(std::string(kEnumKey) + "\\" + bus).value_or(std::vector<std::string>{}))
      for (const auto& instance :
           registry.subkeyNames(std::string(kEnumKey) + "\\" + bus + "\\" + device).value_or(std::vector<std::string>{})) {
        const std::string id = bus + "\\" + device + "\\" + instance;
        const std::string key = EnumKeyOf(id);
        if (FoldName(StringValue(registry, key, "ClassGUID")) != netGuid) continue;
        const std::string driver = StringValue(registry, key, "Driver");
        if (driver.empty()) continue;
        const std::string driverKey = std::string(kClassKey) + "\\" + driver;
        NetComponent adapter;
        // The instance id tells apart two cards of the same model, whose MatchingDeviceId can be
        // equal. Bindings therefore use this name and not the id.
        adapter.bindName = FoldName(id);
        adapter.id = StringValue(registry, driverKey, "MatchingDeviceId");
        adapter.kind = NetKind::Adapter;
        auto characteristics = registry.value(driverKey, "Characteristics");
        adapter.characteristics = characteristics ? characteristics->asDword().value_or(0) : 0;
        adapter.displayName = StringValue(registry, driverKey, "DriverDesc");
        // A present device gets 0 when it has a service and 28 when it has none. For an absent one
        // the status stays unset, which GetDeviceStatus reports as a missing device.
        if (DevicePresent(id)) adapter.deviceStatus = StringValue(registry, key, "Service").empty() ? 28 : 0;
        state.components.push_back(std::move(adapter));
      }
}

void LoadOthers(const RegistryStore& registry, NetState& state) {
  for (NetKind kind : {NetKind::Protocol, NetKind::Service, NetKind::Client}) {
    const std::string classKey = std::string(kNetworkKey) + "\\" + GuidText(ClassGuidOf(kind));
    for (const auto& name : registry.subkeyNames(classKey).value_or(std::vector<std::string>{})) {
      const std::string key = classKey + "\\" + name;
      NetComponent component;
      component.id = StringValue(registry, key, "ComponentId");
      if (component.id.empty()) continue;
      component.bindName = FoldName(component.id);
      component.kind = kind;
      // Remembering the key makes Apply write to the same place. An empty key marks a component
      // that has not been stored yet.
      component.key = key;
      auto characteristics = registry.value(key, "Characteristics");
      component.characteristics = characteristics ? characteristics->asDword().value_or(0) : 0;
      component.displayName = StringValue(registry, key, "DisplayName");
      // Folded like the bind names, because the lookups compare the two as plain strings.
      for (const auto& item : MultiValue(registry, key + "\\Linkage", "Bind")) component.bound.insert(FoldName(item));
      for (const auto& item : MultiValue(registry, key + "\\Linkage", "Disabled"))
        component.disabled.insert(FoldName(item));
      state.components.push_back(std::move(component));
    }
  }
}

// Gives the first free four-digit key of the class: with 0000 and 0002 taken it is 0001. The
// result is empty when all 10000 are in use. The key is not created here, so the caller must do
// that before asking for another.
std::string NewComponentKey(RegistryStore& registry, NetKind kind) {
  const std::string classKey = std::string(kNetworkKey) + "\\" + GuidText(ClassGuidOf(kind));
  for (int number = 0; number < 10000; ++number) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", number);
    if (!registry.keyExists(classKey + "\\" + text)) return classKey + "\\" + text;
  }
  return {};
}

// The service's legacy device, as the system makes one for a driver service it starts.
void AddLegacyDevice(RegistryStore& registry, const std::string& service) {
  std::string upper = service;
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // A service named npf becomes Root\LEGACY_NPF\0000. The loop above raises the letters a to z and
  // leaves other bytes alone.
  const std::string instance = "Root\\LEGACY_" + upper + "\\0000";
  const std::string key = EnumKeyOf(instance);
  registry.createKey(std::string(kServicesKey) + "\\" + service);
  registry.createKey(key);
  registry.setValue(key, "Service", Text(service));
  registry.setValue(key, "Class", Text("LegacyDriver"));
  registry.setValue(key, "ClassGUID", Text(kLegacyGuid));
  SetDevicePresent(instance, true);
}

}  // namespace

// Skips components marked removed, so they vanish for callers at once although their records stay
// until Apply.
NetComponent* NetState::find(const std::string& bindName) {
  for (auto& component : components)
    if (!component.removed && component.bindName == bindName) return &component;
  return nullptr;
}

// Ids need not be unique among adapters; the first in load order wins.
NetComponent* NetState::findById(const std::string& id) {
  for (auto& component : components)
    if (!component.removed && SameText(component.id, id)) return &component;
  return nullptr;
}

std::vector<NetComponent*> NetState::ofKind(NetKind kind) {
  std::vector<NetComponent*> found;
  for (auto& component : components)
    if (!component.removed && component.kind == kind) found.push_back(&component);
  return found;
}

// Lists the paths that could exist, whatever is bound or disabled. With 2 protocols and 3 adapters
// a service has 6 paths and a protocol 3. An adapter has none, being the bottom of each path.
std::vector<std::vector<std::string>> NetState::pathsBelow(const NetComponent& owner) {
  std::vector<std::vector<std::string>> paths;
  if (owner.kind == NetKind::Protocol) {
    for (auto* adapter : ofKind(NetKind::Adapter)) paths.push_back({owner.bindName, adapter->bindName});
  } else if (owner.kind != NetKind::Adapter) {
    for (auto* protocol : ofKind(NetKind::Protocol))
      for (auto* adapter : ofKind(NetKind::Adapter))
        paths.push_back({owner.bindName, protocol->bindName, adapter->bindName});
  }
  return paths;
}

// A path is enabled when its owner has no disabled mark for it and each link is bound. For svc,
// tcp, nic, svc must be bound to tcp and tcp to nic, so unbinding tcp from nic turns off the paths
// of both.
bool NetState::pathEnabled(const std::vector<std::string>& path) {
  NetComponent* owner = find(path.front());
  if (!owner || owner->disabled.count(PathName(path))) return false;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    NetComponent* upper = find(path[i]);
    if (!upper || !upper->bound.count(path[i + 1])) return false;
  }
  return true;
}

bool Bindable(NetKind upper, NetKind lower) {
  return (upper == NetKind::Protocol && lower == NetKind::Adapter) ||
         ((upper == NetKind::Service || upper == NetKind::Client) && lower == NetKind::Protocol);
}

// Joins the names as svc|tcp|nic. The disabled sets hold this exact form, also in the registry, so
// a change here would orphan the stored marks.
std::string PathName(const std::vector<std::string>& path) {
  std::string name;
  for (const auto& part : path) name += (name.empty() ? "" : "|") + part;
  return name;
}

GUID ClassGuidOf(NetKind kind) {
  for (const auto& entry : kKinds)
    if (entry.kind == kind) return entry.guid;
  return GUID{};
}

std::optional<NetKind> KindOf(const GUID& classGuid) {
  for (const auto& entry : kKinds)
    if (GuidText(entry.guid) == GuidText(classGuid)) return entry.kind;
  return std::nullopt;
}

NetState LoadNetState() {
  auto& registry = MachineRegistry();
  NetState state;
  LoadAdapters(registry, state);
  LoadOthers(registry, state);
  return state;
}

// Goes on after a failure and stores what it can; false tells that some part was not written.
// Adapters are skipped because their records belong to the device tree.
bool ApplyNetState(NetState& state) {
  auto& registry = MachineRegistry();
  bool written = true;
  for (auto& component : state.components) {
    if (component.kind == NetKind::Adapter) continue;
    if (component.removed) {
      // A component installed and removed again before any Apply has no key, so there is nothing
      // to delete.
      if (!component.key.empty() && registry.deleteTree(component.key) != RegistryStatus::Ok) written = false;
      continue;
    }
    // createKey follows at once and claims the number, so the next new component in this loop gets
    // another one.
    if (component.key.empty()) component.key = NewComponentKey(registry, component.kind);
    if (component.key.empty() || registry.createKey(component.key + "\\Linkage") != RegistryStatus::Ok) {
      written = false;
      continue;
    }
    registry.setValue(component.key, "ComponentId", Text(component.id));
    registry.setValue(component.key, "Characteristics", RegistryValue::Dword(component.characteristics));
    registry.setValue(component.key, "DisplayName", Text(component.displayName));
    registry.setValue(component.key + "\\Linkage", "Bind", Multi(component.bound));
    if (registry.setValue(component.key + "\\Linkage", "Disabled", Multi(component.disabled)) != RegistryStatus::Ok)
      written = false;
    // The devices are made once, on the first successful store; clearing the flag below keeps
    // later calls from making them again.
    if (component.added)
      for (const auto& service : component.services) AddLegacyDevice(registry, service);
    component.added = false;
  }
  state.components.erase(std::remove_if(state.components.begin(), state.components.end(),
                                        [](const NetComponent& c) { return c.removed; }),
                         state.components.end());
  return written;
}

std::optional<NetComponent> ComponentFromInf(NetKind kind, const std::string& id) {
  DeviceMember probe;
  probe.registered = false;
  probe.classGuid = ClassGuidOf(kind);
  probe.pendingHardwareIds = {id};
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  const auto drivers = DriversIn(win32::JoinPath(windows, "inf"), probe);
  if (drivers.empty()) return std::nullopt;
  const auto& driver = drivers.front();
  auto inf = ReadInfFile(driver.infPath);
  if (!inf) return std::nullopt;
  // The section named by the driver may have a variant for the platform, and both the values and
  // the services are read from that one.
  const std::string section = inf->actualSection(driver.section);
  NetComponent component;
  component.id = driver.matchedId;
  component.bindName = FoldName(component.id);
  component.kind = kind;
  component.displayName = driver.description;
  const std::string characteristics = inf->value(section, "Characteristics");
  try {
    // Base 0 takes the notation from the prefix: 0x29 is 41 and 41 is 41. Text that is no number
    // throws, and the field keeps its initial value.
    component.characteristics = characteristics.empty() ? 0 : static_cast<DWORD>(std::stoul(characteristics, nullptr, 0));
  } catch (const std::exception&) {
  }
  // The names later become part of registry paths and device ids, so one that is empty or holds a
  // slash or backslash is passed over.
  if (const InfSection* services = inf->section(section + ".Services"))
    for (const auto& line : services->lines)
      if (SameText(line.key, "AddService") && !line.fields.empty() && !line.fields.front().empty() &&
          line.fields.front().find_first_of("\\/") == std::string::npos)
        component.services.push_back(line.fields.front());
  // Tells ApplyNetState to make the legacy devices for these services when it first stores the
  // component.
  component.added = true;
  return component;
}

}  // namespace winsys::detail
