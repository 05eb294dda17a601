// A file arriving from the peer, written through this machine's win32 layer. The bytes go to a
// temporary file beside the destination; only a complete file replaces what stood under the name,
// so a transfer that fails or is cancelled leaves the destination as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transfer/cable.h"
#include "win32/types.h"

namespace transfer::detail {

class ReceivingFile {
 public:
  explicit ReceivingFile(const Hooks& hooks) : hooks_(hooks) {}
  ~ReceivingFile() { Abort(); }
  ReceivingFile(const ReceivingFile&) = delete;
  ReceivingFile& operator=(const ReceivingFile&) = delete;

  // Starts receiving `size` bytes for `path`, whose times and attributes come from `record`.
  bool Begin(const std::string& path, const WIN32_FIND_DATAA& record, std::uint64_t size, DWORD* error);
  bool Write(std::span<const std::uint8_t> bytes, DWORD* error);
  std::uint64_t remaining() const { return size_ - received_; }
  // Once every byte arrived: applies the times, replaces the destination (clearing its read-only
  // attribute first) and sets the read-only, hidden, system and archive attributes.
  bool Finish(DWORD* error);
  // Removes what was written; the destination stays as it was.
  void Abort();

 private:
  bool Fail(DWORD* error);

  const Hooks& hooks_;
  std::string path_, written_;  // the destination, and the file the bytes go to
  WIN32_FIND_DATAA record_{};
  std::uint64_t size_ = 0, received_ = 0;
  HANDLE handle_ = nullptr;
};

}  // namespace transfer::detail
