// The block codec alone: what one end packs the other unpacks, and a broken block hands over only
// the frames before the break.
#include "block_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace netbulk {
namespace {

using Frames = std::vector<std::vector<UCHAR>>;

std::vector<UCHAR> Frame(ULONG length, UCHAR fill) { return std::vector<UCHAR>(length, fill); }

// The block of `frames` as sent: its bytes, the extra byte included.
std::vector<UCHAR> Pack(const Frames& frames) {
  // One byte over kSendBlockSize leaves room for the extra byte that Finish() adds when the length
  // would be a multiple of 64.
  std::vector<UCHAR> block(kSendBlockSize + 1);
  BlockPacker packer(block.data());
  for (const auto& frame : frames) {
    std::memcpy(packer.NextFrame(), frame.data(), frame.size());
    packer.AddFrame(static_cast<ULONG>(frame.size()));
  }
  block.resize(packer.Finish());
  return block;
}

// Takes its own copy of the block, as UnpackBlock works on a writable pointer. The callback copies
// each frame out because the pointers it gets lead into that copy, which ends with this call.
Frames Unpack(std::vector<UCHAR> block, bool* whole) {
  Frames frames;
  *whole = UnpackBlock(block.data(), static_cast<ULONG>(block.size()),
                       [&](PUCHAR frame, ULONG length) { frames.emplace_back(frame, frame + length); });
  return frames;
}

TEST(BlockCodec, WhatIsPackedUnpacksTheSameAndNoBlockEndsOnAMultipleOf64) {
  const Frames cases[] = {
      {},
      {Frame(14, 1)},
      {Frame(52, 2)},  // 4 + 4 + 52 = 60: no extra byte
      {Frame(56, 3)},  // 4 + 4 + 56 = 64: one extra byte
      Frames(kFramesPerBlock, Frame(kMaxFrameSize, 4)),
  };
  for (const Frames& frames : cases) {
    const auto block = Pack(frames);
    // With the 56-byte frame the block is 65 bytes long, not 64, so its last USB packet is a short
    // one, which marks the end of the transfer.
    EXPECT_NE(block.size() % kUsbPacketSize, 0u);
    bool whole = false;
    EXPECT_EQ(Unpack(block, &whole), frames);
    EXPECT_TRUE(whole);
  }
}

TEST(BlockCodec, ABrokenBlockHandsOverOnlyTheFramesBeforeTheBreak) {
  const auto good = Frame(20, 7);
  struct Case {
    const char* what;
    std::vector<UCHAR> block;
    std::size_t framesHandedOver;
    bool whole;
  };
  auto withSecondLength = [&](ULONG length) {
    auto block = Pack({good, good});
    // The second length stands at 4 + 4 + 20 = 28. Only 20 bytes follow it, so a length of 200
    // breaks the block, while 0 drops that frame and leaves the block whole.
    le::Write<ULONG>(block.data() + kBlockCountSize + kFrameLengthSize + good.size(), length);
    return block;
  };
  auto withCount = [&](ULONG count) {
    auto block = Pack({good});
    le::Write<ULONG>(block.data(), count);
    return block;
  };
  auto cut = Pack({good, good});
  // Two 20-byte frames make 4 + 24 + 24 = 52 bytes with no extra byte, so the byte cut off belongs
  // to the second frame.
  cut.resize(cut.size() - 1);
  const Case cases[] = {
      {"no count", {1, 0, 0}, 0, false},
      {"a length over the largest frame", withSecondLength(kMaxFrameSize + 1), 1, false},
      {"a length past the bytes received", withSecondLength(200), 1, false},
      {"the last frame cut short", cut, 1, false},
      {"a count past the frames there", withCount(2), 1, false},
      {"a frame shorter than a header", withSecondLength(0), 1, true},
      {"a count over 16", withCount(1000), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool whole = true;
    EXPECT_EQ(Unpack(c.block, &whole).size(), c.framesHandedOver);
    EXPECT_EQ(whole, c.whole);
  }
}

}  // namespace
}  // namespace netbulk
