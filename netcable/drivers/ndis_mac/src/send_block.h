// The bulk block that carries frames over the cable: a 32-bit count, then per frame a 32-bit length
// and the frame, all little-endian. A block whose length is a multiple of 64 is sent one byte longer
// (the chip would otherwise run it into the next block); that byte is 0.
#pragma once

#include "kernel/types.h"

namespace netbulk {

constexpr ULONG kBlockCountSize = 4;
constexpr ULONG kFrameLengthSize = 4;
constexpr ULONG kUsbPacketSize = 64;

inline void PutBlockWord(PUCHAR at, ULONG value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<UCHAR>(value >> (8 * i));
}

inline ULONG GetBlockWord(const UCHAR* at) {
  return ULONG(at[0]) | ULONG(at[1]) << 8 | ULONG(at[2]) << 16 | ULONG(at[3]) << 24;
}

// The length to write for `length` bytes of block in a buffer with room past them; sets the extra byte.
inline ULONG PadBlock(PUCHAR block, ULONG length) {
  if (length % kUsbPacketSize != 0) return length;
  block[length] = 0;
  return length + 1;
}

}  // namespace netbulk
