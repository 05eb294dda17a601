// User mode for tools that drive a device from a simulated program on a machine.
//
// Handles: CreateFileA/CreateFileW of "\\.\name", where "\DosDevices\name" is a link of the calling
// thread's machine, open the device the link names (win32 device family "kernel-dos-devices"); the
// handle is an ordinary win32 handle. The open checks the caller against the device's security
// (ERROR_ACCESS_DENIED for a non-administrator on an administrators-only device, before any IRP) and
// sends IRP_MJ_CREATE to the top of its stack. ReadFile and WriteFile send IRP_MJ_READ and
// IRP_MJ_WRITE with an MDL over the caller's buffer; DeviceIoControl sends IRP_MJ_DEVICE_CONTROL with
// one zeroed system buffer of the larger of the two lengths (the input copied in, then at most the
// output length of Information bytes copied out on success); CloseHandle sends IRP_MJ_CLEANUP and
// IRP_MJ_CLOSE. Every call is synchronous and made with RequestorMode UserMode; the handle keeps its
// device object referenced until it closes, so a device removed under it is only ever failed by its
// driver. NT statuses become Win32 errors as StatusToWin32Error says.
//
// Address space: each machine has a 32-bit user address space. MapUserBuffer places a host buffer
// at the next free 64 KB boundary from 0x00010000 with at least 64 KB unmapped after it, so a
// range that runs off one buffer never reaches the next; addresses at and above 0x80000000 are never
// mapped.
#pragma once

#include <cstddef>

#include "kernel/io.h"

namespace kernel::user {

// The identity of the user-mode calls the calling thread makes while it lives (default: a user who is
// not an administrator). Scopes nest.
class CallerScope {
 public:
  explicit CallerScope(bool administrator);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  bool previous_;
};
bool CallerIsAdministrator();

// The raw status and Information of the calling thread's last user-mode call to a device.
IO_STATUS_BLOCK LastIoStatus();
// The Win32 error a device's status becomes (only the statuses drivers here return are mapped;
// any other failure is ERROR_GEN_FAILURE).
DWORD StatusToWin32Error(NTSTATUS status);

// Maps `size` bytes at `buffer` into the calling thread's machine's user address space; its address.
// `at` asks for a given address (0: the next free one); 0 when it overlaps a mapping or leaves the space.
ULONG MapUserBuffer(void* buffer, std::size_t size, ULONG at = 0);
void UnmapUserBuffer(ULONG address);

// Makes "\\.\name" names reach the machine's devices; idempotent (the I/O manager calls it whenever a
// symbolic link is made).
void RegisterDosDeviceNames();

}  // namespace kernel::user
