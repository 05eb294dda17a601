// A machine's pool: live blocks with their tags, and injected allocation failures.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "kernel/types.h"

namespace kernel::detail {

class PoolState {
 public:
  ~PoolState();  // reports and frees what is still allocated

  void* allocate(SIZE_T size, ULONG tag);
  // Frees a block; `tag` 0 accepts any tag, no `size` any size. False (after a violation) when the
  // block is unknown or the tag or size differ.
  bool free(void* block, ULONG tag, std::optional<SIZE_T> size, const char* routine);
  void failAllocations(ULONG tag, std::size_t after, std::size_t count);
  std::map<std::string, std::size_t> liveBlocks() const;
  std::size_t liveBlocks(ULONG tag) const;
  std::string leakReport() const;

 private:
  struct Block {
    SIZE_T size;
    ULONG tag;
  };
  struct Injection {
    std::size_t after;
    std::size_t count;
  };
  bool shouldFail(ULONG tag);

  mutable std::mutex mutex_;
  std::unordered_map<void*, Block> blocks_;
  std::map<ULONG, Injection> injections_;
};

}  // namespace kernel::detail
