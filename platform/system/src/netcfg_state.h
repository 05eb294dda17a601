// The network configuration's own copy of the components and bindings, read from the registry and
// written back by Apply.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "win32/types.h"

namespace winsys::detail {

enum class NetKind { Adapter, Protocol, Service, Client };

struct NetComponent {
  std::string bindName;  // folded; adapters: their instance id, others: their component id
  std::string id;        // component id as installed
  NetKind kind = NetKind::Adapter;
  DWORD characteristics = 0;
  std::string displayName;
  std::string key;       // registry key of a component other than an adapter; empty until applied
  std::optional<ULONG> deviceStatus;  // adapters: nothing while not present
  std::set<std::string> bound;        // bind names of the lower components
  std::set<std::string> disabled;     // disabled paths ("A|B|C" of bind names)
  std::vector<std::string> services;  // services its INF adds
  bool added = false;
  bool removed = false;
};

struct NetState {
  std::vector<NetComponent> components;

  NetComponent* find(const std::string& bindName);
  NetComponent* findById(const std::string& id);
  std::vector<NetComponent*> ofKind(NetKind kind);
  // Paths from `owner` down to the adapters: [owner, adapter] for a protocol, [owner, protocol,
  // adapter] for services and clients; `withProtocolOnly` adds [owner, protocol] where a protocol has
  // no adapter.
  std::vector<std::vector<std::string>> pathsBelow(const NetComponent& owner);
  bool pathEnabled(const std::vector<std::string>& path);
};

bool Bindable(NetKind upper, NetKind lower);
std::string PathName(const std::vector<std::string>& path);
GUID ClassGuidOf(NetKind kind);
std::optional<NetKind> KindOf(const GUID& classGuid);

// Reads the machine's components; throws RegistryError when the registry cannot be opened.
NetState LoadNetState();
// Writes the changes of `state`; gives false when the registry refused one.
bool ApplyNetState(NetState& state);
// A component of the class with this id from the INFs in %windir%\inf; nothing when none offers it.
std::optional<NetComponent> ComponentFromInf(NetKind kind, const std::string& id);

}  // namespace winsys::detail
