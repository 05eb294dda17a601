// The in-memory registry: a tree of keys, each with its values; maps are keyed by folded names.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "winsys/registry_value.h"

namespace winsys::detail {

struct NamedValue {
  std::string name;  // as created
  RegistryValue value;
};

struct KeyNode {
  std::string name;  // as created
  std::map<std::string, std::unique_ptr<KeyNode>> subkeys;
  std::map<std::string, NamedValue> values;
};

}  // namespace winsys::detail
