// The user address space of each machine, probes and guarded copies from it, and MDLs.
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/user_memory.h"
#include "kernel/user_mode.h"
#include "win32/machine.h"

namespace kernel::detail {
namespace {

constexpr ULONG64 kFirstUserAddress = 0x00010000;
constexpr ULONG64 kUserSpaceEnd = 0x80000000;  // exclusive
constexpr ULONG64 kGranularity = 0x10000;      // mappings start here and keep this much unmapped after them

struct Mapping {
  UCHAR* bytes;
  ULONG64 size;
};

struct UserAddressSpace {
  std::mutex mutex;
  std::map<ULONG64, Mapping> mappings;  // by start address

  // Under the mutex: whether [start, end) touches a mapping or the gap kept after one.
  bool takenLocked(ULONG64 start, ULONG64 end) const {
    for (const auto& [base, mapping] : mappings)
      if (start < base + mapping.size + kGranularity && base < end + kGranularity) return true;
    return false;
  }
  // Under the mutex: the host bytes of [address, address + length) when one mapping holds them all.
  UCHAR* findLocked(ULONG64 address, ULONG64 length) const {
    auto after = mappings.upper_bound(address);
    if (after == mappings.begin()) return nullptr;
    const auto& [base, mapping] = *std::prev(after);
    if (address + length > base + mapping.size) return nullptr;
    return mapping.bytes + (address - base);
  }
};

UserAddressSpace& ThisMachineUserSpace() { return win32::Machine::current().local<UserAddressSpace>(); }

ULONG64 RoundUp(ULONG64 value) { return (value + kGranularity - 1) & ~(kGranularity - 1); }

}  // namespace
}  // namespace kernel::detail

namespace kernel::user {

ULONG MapUserBuffer(void* buffer, std::size_t size, ULONG at) {
  auto& space = detail::ThisMachineUserSpace();
  std::lock_guard lock(space.mutex);
  const ULONG64 length = size ? size : 1;
  ULONG64 base = at;
  if (!at) {
    base = detail::kFirstUserAddress;
    for (const auto& [start, mapping] : space.mappings)
      if (start + mapping.size + detail::kGranularity > base) base = detail::RoundUp(start + mapping.size + detail::kGranularity);
  } else if (at < detail::kFirstUserAddress || space.takenLocked(at, at + length)) {
    return 0;
  }
  if (base + length > detail::kUserSpaceEnd) return 0;
  space.mappings[base] = {static_cast<UCHAR*>(buffer), length};
  return static_cast<ULONG>(base);
}

void UnmapUserBuffer(ULONG address) {
  auto& space = detail::ThisMachineUserSpace();
  std::lock_guard lock(space.mutex);
  space.mappings.erase(address);
}

}  // namespace kernel::user

NTSTATUS ProbeForRead(ULONG userAddress, SIZE_T length, ULONG alignment) {
  if (length == 0) return STATUS_SUCCESS;
  if (alignment > 1 && userAddress % alignment) return STATUS_ACCESS_VIOLATION;
  const ULONG64 end = ULONG64{userAddress} + length;
  if (end > kernel::detail::kUserSpaceEnd) return STATUS_ACCESS_VIOLATION;  // also every wrapping range
  auto& space = kernel::detail::ThisMachineUserSpace();
  std::lock_guard lock(space.mutex);
  return space.findLocked(userAddress, length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

NTSTATUS CopyFromUserAddress(PVOID destination, ULONG userAddress, SIZE_T length) {
  if (length == 0) return STATUS_SUCCESS;
  if (ULONG64{userAddress} + length > kernel::detail::kUserSpaceEnd) return STATUS_ACCESS_VIOLATION;
  auto& space = kernel::detail::ThisMachineUserSpace();
  std::lock_guard lock(space.mutex);  // the mapping cannot go while the bytes are read
  const UCHAR* source = space.findLocked(userAddress, length);
  if (!source) return STATUS_ACCESS_VIOLATION;
  std::memcpy(destination, source, length);
  return STATUS_SUCCESS;
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY) { return mdl ? mdl->StartVa : nullptr; }

ULONG MmGetMdlByteCount(PMDL mdl) { return mdl ? mdl->ByteCount : 0; }
