/*
 * Packs folder entries into batches for sending and unpacks received ones. A batch holds one text
 * block per column, and the values at the same position in each block form one entry. WriteBatches
 * pulls entries from a source through a BatchWriter; DecodeBatch goes the other way, splitting
 * each block with DecodeBlock.
 */
#include "norvalis/listing_batch.h"

#include <algorithm>

#include "norvalis/wire_text.h"

namespace norvalis {
namespace {

constexpr char kValueEnd = '\x01';
constexpr char kBlockEnd = '\x02';

// An end byte inside the value is written twice: "a", 01, "b" becomes "a", 01, 01, "b", 01, the
// last one closing the value.
void AppendValue(std::string& block, std::string_view value) {
  for (std::size_t at = 0;;) {
    const std::size_t end = value.find(kValueEnd, at);
    if (end == std::string_view::npos) {
      block.append(value.substr(at));
      break;
    }
    block.append(value.substr(at, end + 1 - at));
    block += kValueEnd;  // doubled
    at = end + 1;
  }
  block += kValueEnd;
}

}  // namespace

BatchWriter::BatchWriter() = default;

void BatchWriter::Add(const ListingEntry& entry) {
  AppendValue(batch_.blocks[blockNames], entry.name);
  AppendValue(batch_.blocks[blockSizes], DecimalText(entry.size));
  AppendValue(batch_.blocks[blockAttributes], DecimalText(entry.attributes));
  AppendValue(batch_.blocks[blockTimes], entry.time);
  ++count_;
}

// Leaves the writer empty, ready for the next batch.
EncodedBatch BatchWriter::Finish() {
  for (auto& block : batch_.blocks) block += kBlockEnd;
  batch_.count = count_;
  EncodedBatch done = std::move(batch_);
  batch_ = {};
  count_ = 0;
  return done;
}

void WriteBatches(const std::function<std::optional<ListingEntry>()>& next,
                  const std::function<void(const EncodedBatch&)>& send) {
  BatchWriter writer;
  for (;;) {
    while (!writer.full()) {
      auto entry = next();
      if (!entry) break;
      writer.Add(*entry);
    }
    // Read before Finish resets the count. A batch that is not full marks the end, so a listing
    // that exactly fills one is followed by an empty batch.
    const bool full = writer.full();
    send(writer.Finish());
    if (!full) return;
  }
}

// Stops at `count` values, at the block end or at a value without its end byte, which is dropped;
// the values before it are kept.
std::vector<std::string> DecodeBlock(std::string_view block, std::size_t count) {
  std::vector<std::string> values;
  std::size_t at = 0;
  while (values.size() < count && at < block.size() && block[at] != kBlockEnd) {
    std::string value;
    bool ended = false;
    while (!ended) {
      const std::size_t end = block.find(kValueEnd, at);
      if (end == std::string_view::npos) break;
      value.append(block.substr(at, end - at));
      at = end + 1;
      if (at < block.size() && block[at] == kValueEnd) {
        value += kValueEnd;  // a doubled byte of the value
        ++at;
      } else {
        ended = true;
      }
    }
    if (!ended) break;  // the value's end byte is missing
    values.push_back(std::move(value));
  }
  return values;
}

std::vector<ListingEntry> DecodeBatch(std::size_t count, const std::array<std::string, kListingBlocks>& blocks) {
  std::array<std::vector<std::string>, kListingBlocks> values;
  std::size_t entries = std::min(count, kBatchEntries);
  for (std::size_t i = 0; i < kListingBlocks; ++i) {
    values[i] = DecodeBlock(blocks[i], entries);
    // The shortest column decides: with 3, 2 and 3 values only 2 entries result, so the indexing
    // below stays in range.
    entries = std::min(entries, values[i].size());
  }
  std::vector<ListingEntry> decoded(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    decoded[i].name = std::move(values[blockNames][i]);
    // An unreadable number becomes 0 and the entry is kept.
    decoded[i].size = ParseDecimal(values[blockSizes][i]).value_or(0);
    decoded[i].attributes = static_cast<std::uint32_t>(ParseDecimal(values[blockAttributes][i]).value_or(0));
    decoded[i].time = std::move(values[blockTimes][i]);
  }
  return decoded;
}

}  // namespace norvalis
