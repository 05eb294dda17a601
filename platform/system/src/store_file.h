// Host file handling for the registry file: whole reads, replacing writes, and the owner's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace winsys::detail {

// The file's bytes; nullopt when it does not exist. Throws std::runtime_error (with the reason)
// when it cannot be read or is larger than `limit`.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t limit);

// Writes `bytes` to a temporary file beside `file`, flushes it and renames it over `file`: a reader
// sees the old file or the new one. False (and `file` untouched) on failure.
bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes);

// An exclusive lock on "<file>.lock", held while the object lives.
class FileOwnerLock {
 public:
  // Throws std::runtime_error when another opener holds the lock or it cannot be taken.
  explicit FileOwnerLock(const std::filesystem::path& file);
  ~FileOwnerLock();
  FileOwnerLock(const FileOwnerLock&) = delete;
  FileOwnerLock& operator=(const FileOwnerLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace winsys::detail
