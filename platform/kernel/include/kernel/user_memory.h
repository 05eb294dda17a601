// What a driver needs of a user-mode caller's memory: the system address of a direct-I/O buffer, and
// checked reads from the caller's 32-bit address space (kernel/user_mode.h maps it).
#pragma once

#include "kernel/io.h"

enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

// The buffer an MDL describes, addressable by the driver; null when there is none.
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority);
ULONG MmGetMdlByteCount(PMDL mdl);

// User addresses are the 32-bit addresses of the calling thread's machine. STATUS_ACCESS_VIOLATION
// unless every byte of [address, address + length) is mapped (a range that wraps never is); a length of
// 0 passes. `alignment` is 1, 2, 4 or 8 and the address must be a multiple of it.
NTSTATUS ProbeForRead(ULONG userAddress, SIZE_T length, ULONG alignment);
// Copies `length` bytes from a user address after probing them; STATUS_ACCESS_VIOLATION, nothing
// copied, when the range is not wholly mapped.
NTSTATUS CopyFromUserAddress(PVOID destination, ULONG userAddress, SIZE_T length);
