/*
 * Packs listing entries into batches of text blocks and reads them back. Names, sizes, attributes
 * and times each have a block of their own, and the nth value of every block belongs to the nth
 * entry. A value ends with 0x01, a 0x01 inside it is doubled, and 0x02 closes the block.
 * WriteBatches fills a BatchWriter from a source and sends what Finish hands over; DecodeBatch
 * puts the blocks together again as entries.
 */
#include "norvalis/listing_batch.h"

#include <algorithm>
#include <charconv>

#include "norvalis/wire_text.h"

namespace norvalis {
namespace {

constexpr char kValueEnd = '\x01';
constexpr char kBlockEnd = '\x02';

// The bytes a, 0x01, b are written as a, 0x01, 0x01, b, 0x01.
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

// Digits hold no end byte: nothing to double.
void AppendNumber(std::string& block, std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars has room enough.
  char digits[24];
  const auto done = std::to_chars(digits, digits + sizeof digits, value);
  block.append(digits, done.ptr);
  block += kValueEnd;
}

// Takes the value that starts at `at` and moves `at` past its end byte. The value is a view of the
// block, or of `unescaped` when some of its bytes were doubled. Nothing at the block's 0x02 or end,
// or when the value's end byte is missing.
std::optional<std::string_view> NextValue(std::string_view block, std::size_t& at, std::string& unescaped) {
  if (at >= block.size() || block[at] == kBlockEnd) return std::nullopt;
  std::size_t end = block.find(kValueEnd, at);
  if (end == std::string_view::npos) return std::nullopt;
  if (end + 1 == block.size() || block[end + 1] != kValueEnd) {  // nothing doubled: the usual case
    const std::string_view value = block.substr(at, end - at);
    at = end + 1;
    return value;
  }
  // For a, 0x01, 0x01, b, 0x01 the first pass appends "a", finds the doubled byte and adds one
  // 0x01; the second appends "b" and leaves `at` behind the last byte.
  unescaped.clear();
  for (std::size_t from = at;;) {
    unescaped.append(block.substr(from, end - from));
    from = end + 1;
    if (from == block.size() || block[from] != kValueEnd) {
      at = from;
      // This view holds only until `unescaped` is used again, so callers copy the value before
      // they ask for the next.
      return std::string_view(unescaped);
    }
    unescaped += kValueEnd;  // a doubled byte of the value
    end = block.find(kValueEnd, ++from);
    if (end == std::string_view::npos) return std::nullopt;
  }
}

}  // namespace

BatchWriter::BatchWriter() = default;

void BatchWriter::Add(const ListingEntry& entry) { Add(entry.name, entry.size, entry.attributes, entry.time); }

void BatchWriter::Add(std::string_view name, std::int64_t size, std::uint32_t attributes, std::string_view time) {
  AppendValue(batch_.blocks[blockNames], name);
  AppendNumber(batch_.blocks[blockSizes], size);
  AppendNumber(batch_.blocks[blockAttributes], attributes);
  AppendValue(batch_.blocks[blockTimes], time);
  ++count_;
}

EncodedBatch BatchWriter::Finish() {
  for (auto& block : batch_.blocks) block += kBlockEnd;
  batch_.count = count_;
  EncodedBatch done = std::move(batch_);
  batch_ = {};
  // The new blocks get the room the last batch needed, which spares regrowing them when batches
  // are alike in size.
  for (std::size_t i = 0; i < kListingBlocks; ++i) batch_.blocks[i].reserve(done.blocks[i].size());
  count_ = 0;
  return done;
}

void WriteBatches(const std::function<bool(BatchWriter&)>& addNext, const std::function<void(const EncodedBatch&)>& send) {
  BatchWriter writer;
  for (;;) {
    while (!writer.full() && addNext(writer)) {
    }
    // Asked before Finish(), which empties the writer.
    const bool full = writer.full();
    send(writer.Finish());
    // A batch that isn't full ends the listing. Entries that exactly fill a batch are therefore
    // followed by an empty one, and an empty listing sends a single empty batch.
    if (!full) return;
  }
}

void WriteBatches(const std::function<std::optional<ListingEntry>()>& next,
                  const std::function<void(const EncodedBatch&)>& send) {
  WriteBatches(
      [&](BatchWriter& writer) {
        const auto entry = next();
        if (entry) writer.Add(*entry);
        return entry.has_value();
      },
      send);
}

// Gives fewer than `count` values when the block ends early or a value lacks its end byte.
std::vector<std::string> DecodeBlock(std::string_view block, std::size_t count) {
  std::vector<std::string> values;
  std::string unescaped;
  std::size_t at = 0;
  while (values.size() < count) {
    const auto value = NextValue(block, at, unescaped);
    if (!value) break;
    values.emplace_back(*value);
  }
  return values;
}

std::vector<ListingEntry> DecodeBatch(std::size_t count, const std::array<std::string, kListingBlocks>& blocks) {
  std::vector<ListingEntry> decoded;
  DecodeBatch(count, blocks, decoded);
  return decoded;
}

void DecodeBatch(std::size_t count, const std::array<std::string, kListingBlocks>& blocks,
                 std::vector<ListingEntry>& decoded) {
  // The cap bounds the resize below, whatever count was announced.
  std::size_t entries = std::min(count, kBatchEntries);
  // Entries already in `decoded` stay and are overwritten, so a reused vector can keep its
  // strings' storage.
  decoded.resize(entries);
  std::string unescaped;
  // Block by block into the entries' fields, each block read no further than the ones before it.
  for (std::size_t block = 0; block < kListingBlocks; ++block) {
    std::size_t at = 0, taken = 0;
    for (; taken < entries; ++taken) {
      const auto value = NextValue(blocks[block], at, unescaped);
      if (!value) break;
      ListingEntry& entry = decoded[taken];
      switch (block) {
        case blockNames: entry.name.assign(*value); break;
        // A size that doesn't parse becomes 0 and the entry stays, so later values keep their
        // places.
        case blockSizes: entry.size = ParseDecimal(*value).value_or(0); break;
        case blockAttributes: entry.attributes = static_cast<std::uint32_t>(ParseDecimal(*value).value_or(0)); break;
        default: entry.time.assign(*value); break;
      }
    }
    // With a count of 3 and blocks of 3, 3, 2 and 3 values, this drops to 2 at the attributes.
    // Only 2 times are then read, and the final resize removes the incomplete third entry.
    entries = taken;
  }
  decoded.resize(entries);
}

}  // namespace norvalis
