// Base types of kernel-mode code: the Win32 base types plus the kernel's own.
#pragma once

#include <cstdint>
#include <cstring>

#include "win32/types.h"

// Calling-convention marker of exported and callback routines; one convention on x86-64.
#define NTAPI

using NTSTATUS = std::int32_t;
using CHAR = char;
using UCHAR = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using PVOID = void*;
using PCHAR = char*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PUINT = UINT*;
using PBOOLEAN = BOOLEAN*;
using PHANDLE = HANDLE*;
using ULONG64 = std::uint64_t;
using LONG64 = std::int64_t;
using KPRIORITY = LONG;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

// Counted UTF-16 string; Length and MaximumLength are in bytes, Buffer need not end in NUL.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

enum KPROCESSOR_MODE : CHAR { KernelMode = 0, UserMode = 1 };

inline void RtlZeroMemory(PVOID destination, SIZE_T length) {
  for (SIZE_T i = 0; i < length; ++i) static_cast<UCHAR*>(destination)[i] = 0;
}
void RtlCopyMemory(PVOID destination, const void* source, SIZE_T length);
void RtlFillMemory(PVOID destination, SIZE_T length, UCHAR fill);
// The number of leading bytes that are equal.
SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length);
// Whether the two ranges hold the same bytes (inline, for hot loops).
inline bool RtlEqualMemory(const void* a, const void* b, SIZE_T length) { return std::memcmp(a, b, length) == 0; }
