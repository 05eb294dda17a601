// A folder listing as it crosses the cable: batches of at most 500 entries, each as four blocks
// (names, sizes, attributes, time texts). In a block every value has each byte 0x01 doubled and is
// ended by one 0x01; the block is ended by 0x02. An empty batch's blocks are the single byte 0x02.
//
// A run of 0x01 bytes is read as doubled bytes of the value it follows and then that value's end, so
// an empty value, or one starting with 0x01, reads differently after another value. None is ever
// sent: names, sizes, attributes and times are never empty and hold no control byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvalis {

struct ListingEntry {
  std::string name;
  std::int64_t size = 0;
  std::uint32_t attributes = 0;
  std::string time;  // FileTimeText of its last write
};

constexpr std::size_t kBatchEntries = 500;

enum ListingBlock : std::size_t { blockNames, blockSizes, blockAttributes, blockTimes, kListingBlocks };

// The most bytes a reader takes for each block. Names: 500 names of 255 characters of up to four
// UTF-8 bytes, each with its end byte, and the block's end. Sizes: 500 sizes of up to 19 digits fit
// well within 10,006. The rest as the original program's buffers.
constexpr std::array<std::size_t, kListingBlocks> kBlockLimits = {500 * (255 * 4 + 1) + 1, 10'006, 40'006, 40'006};

struct EncodedBatch {
  std::size_t count = 0;
  std::array<std::string, kListingBlocks> blocks;
};

// Collects up to 500 entries and gives their blocks.
class BatchWriter {
 public:
  BatchWriter();
  void Add(const ListingEntry& entry);
  void Add(std::string_view name, std::int64_t size, std::uint32_t attributes, std::string_view time);
  std::size_t count() const { return count_; }
  bool full() const { return count_ == kBatchEntries; }
  // The blocks of what was added, each ended; the writer starts afresh, with room for as much.
  EncodedBatch Finish();

 private:
  EncodedBatch batch_;
  std::size_t count_ = 0;
};

// Hands the entries `next` yields to `send` in batches. A full batch is always followed by another,
// so the last one holds fewer than 500 entries (none when the count is a multiple of 500).
void WriteBatches(const std::function<std::optional<ListingEntry>()>& next,
                  const std::function<void(const EncodedBatch&)>& send);
// The same, with `addNext` adding the next entry to the writer itself (false when there is none), so
// no entry is built on the way.
void WriteBatches(const std::function<bool(BatchWriter&)>& addNext, const std::function<void(const EncodedBatch&)>& send);

// The values of a block, at most `count`, never past its 0x02 or its end. A value whose end byte is
// missing is dropped.
std::vector<std::string> DecodeBlock(std::string_view block, std::size_t count);

// The entries of a batch: as many as every block holds, at most `count`. A size or attribute text
// that is no number reads as 0.
std::vector<ListingEntry> DecodeBatch(std::size_t count, const std::array<std::string, kListingBlocks>& blocks);
// The same into `entries`, whose texts keep their room from one batch to the next.
void DecodeBatch(std::size_t count, const std::array<std::string, kListingBlocks>& blocks,
                 std::vector<ListingEntry>& entries);

}  // namespace norvalis
