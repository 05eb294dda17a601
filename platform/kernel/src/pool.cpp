/*
 * Hands out and takes back pool memory from the host heap, keeping a record of size and tag for
 * each live block. The Ex and Ndis routines reach the current machine's PoolState, with
 * allocations passing an IRQL check first. There an allocation may be failed on purpose, and a
 * free must match the recorded block or it is reported as a violation. One mutex guards both the
 * block table and the injected failures. Blocks still recorded when the machine is torn down are
 * reported and then released.
 */
#include "pool_state.h"

#include <cstring>
#include <new>

#include "current_thread.h"
#include "kernel/ndis_protocol.h"
#include "kernel/pool.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"

namespace kernel::detail {
namespace {

constexpr unsigned char kFreshFill = 0xA5;  // a driver that forgets to zero sees this
constexpr unsigned char kFreedFill = 0xDD;
constexpr std::align_val_t kPoolAlignment{16};

// The block is overwritten before it goes back to the heap, so a driver reading through a stale
// pointer tends to see the fill, not its old data.
void Release(void* block, SIZE_T size) {
  std::memset(block, kFreedFill, size);
  ::operator delete(block, kPoolAlignment);
}

}  // namespace

PoolState::~PoolState() {
  // The report comes first because it is built from the records. No lock is held here, as
  // leakReport takes the same non-recursive mutex.
  if (!blocks_.empty()) ReportViolation("pool blocks still allocated at machine teardown: " + leakReport());
  for (auto& [block, info] : blocks_) Release(block, info.size);
}

// Runs under the caller's lock. The tag's own rule is tried before the rule for tag 0, which
// covers every allocation. With after 2 and count 1, two calls pass while after falls to 0, the
// third fails and the rule is erased. A rule still counting down does not stop the other from
// failing the same call.
bool PoolState::shouldFail(ULONG tag) {
  const ULONG keys[] = {tag, 0};
  for (int i = 0; i < (tag == 0 ? 1 : 2); ++i) {
    auto found = injections_.find(keys[i]);
    if (found == injections_.end()) continue;
    Injection& injection = found->second;
    if (injection.after > 0) {
      --injection.after;
      continue;
    }
    if (--injection.count == 0) injections_.erase(found);
    return true;
  }
  return false;
}

void* PoolState::allocate(SIZE_T size, ULONG tag) {
  std::lock_guard lock(mutex_);
  if (shouldFail(tag)) return nullptr;
  // A zero-byte request still gets a distinct block, backed by one byte but recorded with size 0.
  void* block = ::operator new(size ? size : 1, kPoolAlignment, std::nothrow);
  if (!block) return nullptr;
  std::memset(block, kFreshFill, size);
  blocks_.emplace(block, Block{size, tag});
  return block;
}

// A mismatched block stays allocated and recorded, so it can still be freed correctly later or
// show up as a leak. Null is never in the table, so freeing it is a violation too.
bool PoolState::free(void* block, ULONG tag, std::optional<SIZE_T> size, const char* routine) {
  std::string problem;
  {
    std::lock_guard lock(mutex_);
    auto found = blocks_.find(block);
    if (found == blocks_.end()) {
      problem = "a block that is not allocated (freed twice?)";
    } else if (tag != 0 && found->second.tag != tag) {
      problem = "a block of tag " + TagText(found->second.tag) + " as tag " + TagText(tag);
    } else if (size && found->second.size != *size) {
      problem = "a block of " + std::to_string(found->second.size) + " bytes as " + std::to_string(*size);
    } else {
      Release(block, found->second.size);
      blocks_.erase(found);
      return true;
    }
  }
  ReportViolation(std::string(routine) + " frees " + problem);
  return false;
}

void PoolState::failAllocations(ULONG tag, std::size_t after, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (count == 0)
    injections_.erase(tag);
  else
    injections_[tag] = Injection{after, count};
}

std::map<std::string, std::size_t> PoolState::liveBlocks() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::size_t> counts;
  for (const auto& [block, info] : blocks_) ++counts[TagText(info.tag)];
  return counts;
}

std::size_t PoolState::liveBlocks(ULONG tag) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [block, info] : blocks_) count += info.tag == tag;
  return count;
}

std::string PoolState::leakReport() const {
  std::map<std::string, std::pair<std::size_t, SIZE_T>> perTag;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [block, info] : blocks_) {
      // Grouping is by printable text, so tags that differ only in unprintable bytes share one
      // entry.
      auto& entry = perTag[TagText(info.tag)];
      ++entry.first;
      entry.second += info.size;
    }
  }
  std::string report;
  for (const auto& [tag, entry] : perTag) {
    if (!report.empty()) report += ", ";
    report += "\"" + tag + "\": " + std::to_string(entry.first) + " block(s), " + std::to_string(entry.second) +
              " bytes";
  }
  return report;
}

}  // namespace kernel::detail

namespace {

constexpr ULONG kUntaggedTag = PoolTag("None");

void* Allocate(POOL_TYPE type, SIZE_T size, ULONG tag, const char* routine) {
  // The pool type only sets the highest IRQL allowed; both kinds come from the same heap and
  // table.
  if (!kernel::detail::IrqlAtMost(type == PagedPool ? APC_LEVEL : DISPATCH_LEVEL, routine)) return nullptr;
  return kernel::detail::ThisMachineKernel().pool.allocate(size, tag);
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) {
  return Allocate(type, size, tag, "ExAllocatePoolWithTag");
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T size) { return Allocate(type, size, kUntaggedTag, "ExAllocatePool"); }

void ExFreePoolWithTag(PVOID block, ULONG tag) {
  kernel::detail::ThisMachineKernel().pool.free(block, tag, std::nullopt, "ExFreePoolWithTag");
}

void ExFreePool(PVOID block) { kernel::detail::ThisMachineKernel().pool.free(block, 0, std::nullopt, "ExFreePool"); }

NDIS_STATUS NdisAllocateMemoryWithTag(PVOID* virtualAddress, UINT length, ULONG tag) {
  *virtualAddress = Allocate(NonPagedPool, length, tag, "NdisAllocateMemoryWithTag");
  return *virtualAddress ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

NDIS_STATUS NdisAllocateMemory(PVOID* virtualAddress, UINT length, UINT /*memoryFlags*/,
                               NDIS_PHYSICAL_ADDRESS /*highestAcceptableAddress*/) {
  *virtualAddress = Allocate(NonPagedPool, length, kNdisUntaggedTag, "NdisAllocateMemory");
  return *virtualAddress ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

void NdisFreeMemory(PVOID virtualAddress, UINT length, UINT /*memoryFlags*/) {
  // The length must equal the one given at allocation, while the tag is not checked.
  kernel::detail::ThisMachineKernel().pool.free(virtualAddress, 0, SIZE_T{length}, "NdisFreeMemory");
}

namespace kernel {

void FailPoolAllocations(ULONG tag, std::size_t after, std::size_t count) {
  detail::ThisMachineKernel().pool.failAllocations(tag, after, count);
}
std::map<std::string, std::size_t> LivePoolBlocks() { return detail::ThisMachineKernel().pool.liveBlocks(); }
std::size_t LivePoolBlocks(ULONG tag) { return detail::ThisMachineKernel().pool.liveBlocks(tag); }
std::string PoolLeakReport() { return detail::ThisMachineKernel().pool.leakReport(); }

std::string TagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character: 0x656E6F4E gives 4E, 6F, 6E, 65, which reads "None".
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

}  // namespace kernel
