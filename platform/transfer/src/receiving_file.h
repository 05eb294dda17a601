// A file arriving from the peer, written through this machine's win32 layer. The bytes go to an
// unnamed file in the destination's folder (where the file system has none, a temporary file beside
// the destination); only a complete file takes the name and replaces what stood under it, so a
// transfer that fails, is cancelled or dies with the process leaves the destination as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transfer/cable.h"
#include "win32/types.h"

namespace transfer::detail {

// An unnamed file made ahead in the folder the last file went to: the next file for that folder,
// the usual case when a tree arrives file by file, finds its file made. Never seen in the folder.
class SpareFile {
 public:
  SpareFile() = default;
  ~SpareFile() { Drop(); }
  SpareFile(const SpareFile&) = delete;
  SpareFile& operator=(const SpareFile&) = delete;

  // Makes one beside `path` unless one is there already.
  void MakeBeside(const std::string& path);
  // The spare, when it was made beside `path`; it is the caller's then.
  HANDLE TakeBeside(const std::string& path);
  void Drop();

 private:
  std::string folder_;
  HANDLE handle_ = nullptr;
};

class ReceivingFile {
 public:
  explicit ReceivingFile(const Hooks& hooks) : hooks_(hooks) {}
  ~ReceivingFile() { Abort(); }
  ReceivingFile(const ReceivingFile&) = delete;
  ReceivingFile& operator=(const ReceivingFile&) = delete;

  // Starts receiving `size` bytes for `path`, whose times and attributes come from `record`; a
  // spare made beside `path` is used.
  bool Begin(const std::string& path, const WIN32_FIND_DATAA& record, std::uint64_t size, DWORD* error,
             SpareFile* spare = nullptr);
  bool Write(std::span<const std::uint8_t> bytes, DWORD* error);
  std::uint64_t remaining() const { return size_ - received_; }
  // Once every byte arrived: applies the times, replaces the destination (clearing its read-only
  // attribute first) and sets the read-only, hidden, system and archive attributes.
  bool Finish(DWORD* error);
  // Removes what was written; the destination stays as it was.
  void Abort();

 private:
  bool Fail(DWORD* error);
  bool BeginNamed(DWORD* error);
  // Gives the written file the destination's name: true when it had it or took it.
  bool Place();

  const Hooks& hooks_;
  // The destination, and the named file the bytes go to (empty while they go to an unnamed one).
  std::string path_, written_;
  WIN32_FIND_DATAA record_{};
  std::uint64_t size_ = 0, received_ = 0;
  HANDLE handle_ = nullptr;
  bool unnamed_ = false;  // the handle is an unnamed file's
  bool fresh_ = true;     // the file is made new, not the destination written in place
};

}  // namespace transfer::detail
