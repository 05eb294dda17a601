// Tagged pool. Each machine counts its live blocks per tag (see kernel/simulation.h for the audit and
// for failure injection); fresh blocks hold a fill pattern, freed blocks are overwritten before they
// go back. Freeing an unknown block or with the wrong tag is a violation.
#pragma once

#include "kernel/irql.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// A tag as its four characters read in memory order: PoolTag("Nrvl").
constexpr ULONG PoolTag(const char (&text)[5]) {
  return ULONG(UCHAR(text[0])) | ULONG(UCHAR(text[1])) << 8 | ULONG(UCHAR(text[2])) << 16 |
         ULONG(UCHAR(text[3])) << 24;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE type, SIZE_T size);
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);
