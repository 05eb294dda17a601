/*
 * Keeps a registry tree in memory and, when the store has a file, rewrites that file after each
 * change. Readers and writers walk the tree from the root by folded names under one mutex. A
 * writer edits the tree first and then calls commit(), which either replaces the file or puts the
 * tree back to the last saved text. Bad paths, missing keys and failed writes come back as
 * statuses or empty results, while trouble in opening or decoding the file is thrown as
 * RegistryError.
 */
#include "winsys/registry_store.h"

#include <mutex>

#include "registry_codec.h"
#include "registry_path.h"
#include "store_file.h"

namespace winsys {

using detail::FoldName;
using detail::KeyNode;

namespace {

// 64 << 20 is 67,108,864 bytes, the limit Open() hands to the read.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

// HKLM exists from the start; another hive gets its node when createKey() first meets it.
std::unique_ptr<KeyNode> EmptyRegistry() {
  auto root = std::make_unique<KeyNode>();
  auto machine = std::make_unique<KeyNode>();
  machine->name = "HKLM";
  root->subkeys.emplace("HKLM", std::move(machine));
  return root;
}

RegistryError FileError(const std::filesystem::path& file, const std::string& reason) {
  return RegistryError("registry file " + file.string() + ": " + reason);
}

}  // namespace

struct RegistryStore::Impl {
  std::filesystem::path file;
  std::unique_ptr<detail::FileOwnerLock> lock;
  mutable std::mutex mutex;
  std::unique_ptr<KeyNode> root = EmptyRegistry();
  std::string saved;  // the file's contents, to undo a change that could not be written

  // Call it with the mutex held: the pointer leads into the live tree, which a failed commit()
  // replaces. Null stands for a bad path as well as for a missing key.
  KeyNode* find(std::string_view path) const {
    auto parts = detail::SplitRegistryPath(path);
    if (!parts) return nullptr;
    KeyNode* node = root.get();
    for (const auto& name : *parts) {
      auto found = node->subkeys.find(FoldName(name));
      if (found == node->subkeys.end()) return nullptr;
      node = found->second.get();
    }
    return node;
  }

  // Writes the tree through; on failure restores the tree from the last written state.
  RegistryStatus commit() {
    // A store from InMemory() has no file, so its changes are final at once.
    if (file.empty()) return RegistryStatus::Ok;
    std::string text = detail::EncodeRegistry(*root);
    if (!detail::ReplaceFile(file, text)) {
      // The edit is already in the tree, so the old tree is rebuilt from the saved text, or from
      // the starting tree if nothing was read or written yet. Node pointers taken before commit()
      // dangle after this.
      root = saved.empty() ? EmptyRegistry() : detail::DecodeRegistry(saved);
      return RegistryStatus::WriteFailed;
    }
    saved = std::move(text);
    return RegistryStatus::Ok;
  }
};

RegistryStore::RegistryStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
RegistryStore::~RegistryStore() = default;

std::unique_ptr<RegistryStore> RegistryStore::InMemory() {
  return std::unique_ptr<RegistryStore>(new RegistryStore(std::make_unique<Impl>()));
}

std::unique_ptr<RegistryStore> RegistryStore::Open(const std::filesystem::path& file) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  try {
    // Taken before the read and kept in impl, so the lock is held from the first look at the
    // contents until the store is destroyed.
    impl->lock = std::make_unique<detail::FileOwnerLock>(file);
    if (auto text = detail::ReadWholeFile(file, kMaxFileSize)) {
      // Decoding has to come before the move below, which gives the text away. If no text is
      // returned, the starting tree stays and `saved` remains empty.
      impl->root = detail::DecodeRegistry(*text);
      impl->saved = std::move(*text);
    }
  } catch (const std::exception& error) {
    throw FileError(file, error.what());
  }
  return std::unique_ptr<RegistryStore>(new RegistryStore(std::move(impl)));
}

const std::filesystem::path& RegistryStore::file() const { return impl_->file; }

RegistryStatus RegistryStore::createKey(std::string_view path) {
  auto parts = detail::SplitRegistryPath(path);
  if (!parts) return RegistryStatus::BadPath;
  std::lock_guard lock(impl_->mutex);
  KeyNode* node = impl_->root.get();
  bool created = false;
  for (const auto& name : *parts) {
    // Indexing adds an empty slot for a missing name, and it is filled at once so that no null
    // node stays in the tree. With HKLM\A present, creating HKLM\A\B\C adds B and C in one commit.
    auto& slot = node->subkeys[FoldName(name)];
    if (!slot) {
      slot = std::make_unique<KeyNode>();
      slot->name = name;
      created = true;
    }
    node = slot.get();
  }
  // A path that existed in full changes nothing, so the file is not rewritten.
  return created ? impl_->commit() : RegistryStatus::Ok;
}

bool RegistryStore::keyExists(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->find(path) != nullptr;
}

RegistryStatus RegistryStore::deleteKey(std::string_view path) {
  auto parts = detail::SplitRegistryPath(path);
  if (!parts) return RegistryStatus::BadPath;
  if (parts->size() < 2) return RegistryStatus::BadPath;  // hives stay
  std::lock_guard lock(impl_->mutex);
  // Copied, because pop_back() destroys the string that back() refers to.
  const std::string leaf = parts->back();
  parts->pop_back();
  KeyNode* parent = impl_->root.get();
  for (const auto& name : *parts) {
    auto found = parent->subkeys.find(FoldName(name));
    if (found == parent->subkeys.end()) return RegistryStatus::NotFound;
    parent = found->second.get();
  }
  auto found = parent->subkeys.find(FoldName(leaf));
  if (found == parent->subkeys.end()) return RegistryStatus::NotFound;
  // Only subkeys block the deletion; the key's values go with it.
  if (!found->second->subkeys.empty()) return RegistryStatus::HasSubkeys;
  parent->subkeys.erase(found);
  return impl_->commit();
}

RegistryStatus RegistryStore::deleteTree(std::string_view path) {
  auto parts = detail::SplitRegistryPath(path);
  if (!parts) return RegistryStatus::BadPath;
  if (parts->size() < 2) return RegistryStatus::BadPath;
  std::lock_guard lock(impl_->mutex);
  KeyNode* parent = impl_->root.get();
  // Stops one short of the end, at the parent: for HKLM\A\B it walks HKLM and A, then B is erased
  // with everything below it.
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    auto found = parent->subkeys.find(FoldName((*parts)[i]));
    if (found == parent->subkeys.end()) return RegistryStatus::NotFound;
    parent = found->second.get();
  }
  if (parent->subkeys.erase(FoldName(parts->back())) == 0) return RegistryStatus::NotFound;
  return impl_->commit();
}

std::optional<std::vector<std::string>> RegistryStore::subkeyNames(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  const KeyNode* key = impl_->find(path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  // The order is that of the folded names, but the spelling returned is the one used at creation.
  for (const auto& [folded, subkey] : key->subkeys) names.push_back(subkey->name);
  return names;
}

std::optional<std::vector<std::string>> RegistryStore::valueNames(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  const KeyNode* key = impl_->find(path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [folded, named] : key->values) names.push_back(named.name);
  return names;
}

std::optional<RegistryValue> RegistryStore::value(std::string_view path, std::string_view name) const {
  std::lock_guard lock(impl_->mutex);
  const KeyNode* key = impl_->find(path);
  if (!key) return std::nullopt;
  auto found = key->values.find(FoldName(name));
  if (found == key->values.end()) return std::nullopt;
  return found->second.value;
}

RegistryStatus RegistryStore::setValue(std::string_view path, std::string_view name, RegistryValue value) {
  // find() gives null for both cases, so the path is checked first to tell BadPath from NotFound.
  if (!detail::SplitRegistryPath(path)) return RegistryStatus::BadPath;
  std::lock_guard lock(impl_->mutex);
  KeyNode* key = impl_->find(path);
  if (!key) return RegistryStatus::NotFound;
  // An existing value keeps its first spelling: setting "PATH" after "Path" changes the data, not
  // the name.
  auto [slot, added] = key->values.try_emplace(FoldName(name), detail::NamedValue{std::string(name), {}});
  // Equal data skips the write. A value just added is written even if it equals the empty
  // placeholder, since its name is new.
  if (!added && slot->second.value == value) return RegistryStatus::Ok;
  slot->second.value = std::move(value);
  return impl_->commit();
}

RegistryStatus RegistryStore::deleteValue(std::string_view path, std::string_view name) {
  if (!detail::SplitRegistryPath(path)) return RegistryStatus::BadPath;
  std::lock_guard lock(impl_->mutex);
  KeyNode* key = impl_->find(path);
  if (!key || key->values.erase(FoldName(name)) == 0) return RegistryStatus::NotFound;
  return impl_->commit();
}

}  // namespace winsys
