// The bulk block that carries frames over the cable, packed and unpacked side by side: a 32-bit
// count, then per frame a 32-bit length and the frame, all little-endian. A block whose length is a
// multiple of 64 is sent one byte longer (the chip would otherwise run it into the next block); that
// byte is 0. Bytes only: the data path does the kernel's part.
#pragma once

#include <algorithm>

#include "bytes/little_endian.h"
#include "kernel/types.h"

namespace netbulk {

// The limits of a block and its frames, for both ends.
constexpr ULONG kMaxFrameSize = 1514;  // also the largest lookahead
constexpr ULONG kEthernetHeaderSize = 14;
constexpr ULONG kFramesPerBlock = 16;
constexpr ULONG kBlockCountSize = 4;
constexpr ULONG kFrameLengthSize = 4;
constexpr ULONG kUsbPacketSize = 64;
// The largest block packed: a full count of the largest frames.
constexpr ULONG kSendBlockSize = kBlockCountSize + kFramesPerBlock * (kFrameLengthSize + kMaxFrameSize);
// One read of the cable.
constexpr ULONG kReceiveBufferSize = 24296;

// The length to write for `length` bytes of block in a buffer with room past them; sets the extra byte.
inline ULONG PadBlock(PUCHAR block, ULONG length) {
  if (length % kUsbPacketSize != 0) return length;
  block[length] = 0;
  return length + 1;
}

// Packs frames into a block of kSendBlockSize + 1 bytes: each frame is written where NextFrame()
// points and then added with its length.
class BlockPacker {
 public:
  explicit BlockPacker(PUCHAR block) : block_(block) {}

  bool full() const { return count_ == kFramesPerBlock; }
  ULONG count() const { return count_; }
  PUCHAR NextFrame() const { return block_ + end_ + kFrameLengthSize; }
  // Takes the `length` bytes (at most kMaxFrameSize) written at NextFrame() as the next frame.
  void AddFrame(ULONG length) {
    le::Write<ULONG>(block_ + end_, length);
    end_ += kFrameLengthSize + length;
    ++count_;
  }
  // Writes the count; returns the length to send, the extra byte set when one is needed.
  ULONG Finish() {
    le::Write<ULONG>(block_, count_);
    return PadBlock(block_, end_);
  }

 private:
  PUCHAR block_;
  ULONG end_ = kBlockCountSize;
  ULONG count_ = 0;
};

// Hands each frame of a block of `received` bytes to `onFrame(frame, length)`: frames shorter than an
// Ethernet header (no conforming sender makes one) are skipped, a count over kFramesPerBlock reads as
// kFramesPerBlock. False when the block has no count or is broken past some frame (a length over
// kMaxFrameSize or past the bytes received): the frames before that were handed over.
template <class OnFrame>
bool UnpackBlock(PUCHAR block, ULONG received, OnFrame&& onFrame) {
  if (received < kBlockCountSize) return false;
  const ULONG count = std::min(le::Read<ULONG>(block), kFramesPerBlock);
  ULONG offset = kBlockCountSize;
  for (ULONG i = 0; i < count; ++i) {
    if (received - offset < kFrameLengthSize) return false;
    const ULONG length = le::Read<ULONG>(block + offset);
    offset += kFrameLengthSize;
    if (length > kMaxFrameSize || length > received - offset) return false;
    PUCHAR frame = block + offset;
    offset += length;
    if (length >= kEthernetHeaderSize) onFrame(frame, length);
  }
  return true;
}

}  // namespace netbulk
