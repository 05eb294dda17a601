// A machine's registry: keys and values kept in one text file of our own format.
//
// Key paths name a hive first: "HKLM\SOFTWARE\X", "HKEY_LOCAL_MACHINE\SOFTWARE\X" and
// "\Registry\Machine\SOFTWARE\X" are the same key. Key and value names ignore case and keep the case
// they were created with. Every change is written at once (to a temporary file renamed into place), so
// the file always holds the whole registry as it was after some change; a change that cannot be
// written is undone and reported. A damaged or foreign file is refused whole with an error naming
// it, and nothing is written over it. One opener at a time owns a file (a lock beside it).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/registry_value.h"

namespace winsys {

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegistryStatus {
  Ok,
  NotFound,     // the key (or, for a value operation, the value) does not exist
  BadPath,      // no known hive, an empty name, or a hive root where a key is needed
  HasSubkeys,   // deleteKey on a key that still has subkeys
  WriteFailed,  // the file could not be written; the change was undone
};

class RegistryStore {
 public:
  // Opens the registry kept in `file`, creating an empty one when the file does not exist.
  // Throws RegistryError (naming the file) when it is damaged, foreign, unreadable or owned by
  // another opener.
  static std::unique_ptr<RegistryStore> Open(const std::filesystem::path& file);
  // A registry that lives in memory only.
  static std::unique_ptr<RegistryStore> InMemory();
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // Creates the key and any missing parents; an existing key is fine.
  RegistryStatus createKey(std::string_view path);
  bool keyExists(std::string_view path) const;
  RegistryStatus deleteKey(std::string_view path);
  RegistryStatus deleteTree(std::string_view path);
  std::optional<std::vector<std::string>> subkeyNames(std::string_view path) const;
  std::optional<std::vector<std::string>> valueNames(std::string_view path) const;

  std::optional<RegistryValue> value(std::string_view path, std::string_view name) const;
  // The key must exist. An existing value keeps the case of its name.
  RegistryStatus setValue(std::string_view path, std::string_view name, RegistryValue value);
  RegistryStatus deleteValue(std::string_view path, std::string_view name);

  // The backing file; empty for an in-memory registry.
  const std::filesystem::path& file() const;

 private:
  struct Impl;
  explicit RegistryStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace winsys
