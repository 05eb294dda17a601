// The listing codec: how entries split into batches, the exact bytes of the blocks, values holding
// the end byte, and decoding that never runs past a block whatever the count says. Also the number
// texts that cross the cable.
#include "norvalis/listing_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvalis/wire_text.h"

namespace norvalis {
namespace {

using namespace std::string_literals;

// The time is fixed and size and attributes have defaults, so a test names just the values it
// checks.
ListingEntry Entry(std::string name, std::int64_t size = 0, std::uint32_t attributes = 32) {
  return {std::move(name), size, attributes, "2024/02/29  23:59"};
}

// Runs WriteBatches with a source that hands out `entries` names f0, f1 and so on, then nullopt to
// end the listing. The sink copies every batch it is given, so the caller can look at how the
// entries were split.
std::vector<EncodedBatch> Batches(std::size_t entries) {
  std::size_t made = 0;
  std::vector<EncodedBatch> batches;
  WriteBatches(
      [&]() -> std::optional<ListingEntry> {
        if (made == entries) return std::nullopt;
        return Entry("f" + std::to_string(made++));
      },
      [&](const EncodedBatch& batch) { batches.push_back(batch); });
  return batches;
}

TEST(ListingBatch, EntriesSplitIntoBatchesOfFiveHundredEndedByAShortOne) {
  struct Case {
    std::size_t entries;
    std::vector<std::size_t> counts;
  };
  // A full batch does not end a listing, so an exact multiple of 500 is followed by an empty
  // batch: 500 entries give 500 and 0, while 499 need a single batch.
  const Case cases[] = {{0, {0}}, {1, {1}}, {499, {499}}, {500, {500, 0}}, {501, {500, 1}}, {1000, {500, 500, 0}}};
  for (const auto& c : cases) {
    std::vector<std::size_t> counts;
    for (const auto& batch : Batches(c.entries)) counts.push_back(batch.count);
    EXPECT_EQ(counts, c.counts) << c.entries << " entries";
  }
}

TEST(ListingBatch, TheBlocksOfThreeEntriesAndOfAnEmptyBatch) {
  BatchWriter writer;
  writer.Add({"a.txt", 5, 32, "2001/02/03  04:05"});
  writer.Add({"Folder", 0, 16, "1999/12/31  23:59"});
  writer.Add({"big", 5'000'000'000, 33, "2024/02/29  00:00"});
  const EncodedBatch batch = writer.Finish();
  EXPECT_EQ(batch.count, 3u);
  // Each value is closed by 0x01 and the whole block by 0x02. The literals are split after \x01
  // because a hex escape takes in every hex digit that follows, so "\x01b" would be the one byte
  // 0x1B.
  EXPECT_EQ(batch.blocks[blockNames], "a.txt\x01" "Folder\x01" "big\x01\x02");
  EXPECT_EQ(batch.blocks[blockSizes], "5\x01" "0\x01" "5000000000\x01\x02");
  EXPECT_EQ(batch.blocks[blockAttributes], "32\x01" "16\x01" "33\x01\x02");
  EXPECT_EQ(batch.blocks[blockTimes], "2001/02/03  04:05\x01" "1999/12/31  23:59\x01" "2024/02/29  00:00\x01\x02");
  // Finish also empties the writer: without another Add, the second call yields a count of 0 and
  // blocks that hold nothing but the closing byte.
  const EncodedBatch empty = writer.Finish();
  EXPECT_EQ(empty.count, 0u);
  for (const auto& block : empty.blocks) EXPECT_EQ(block, "\x02");
}

TEST(ListingBatch, ANameHoldingTheEndByteRoundTrips) {
  BatchWriter writer;
  const std::vector<std::string> names = {"\x01", "a\x01\x01" "b", "plain\x01", "x"};
  for (const auto& name : names) writer.Add(Entry(name, 7));
  const EncodedBatch batch = writer.Finish();
  // An end byte inside a value is doubled. The first name is one such byte, so it becomes two, a
  // third closes the value, and the "a" of the next name follows.
  EXPECT_EQ(batch.blocks[blockNames].substr(0, 4), "\x01\x01\x01" "a"s);
  const auto decoded = DecodeBatch(batch.count, batch.blocks);
  ASSERT_EQ(decoded.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(decoded[i].name, names[i]);
    EXPECT_EQ(decoded[i].size, 7);
    EXPECT_EQ(decoded[i].attributes, 32u);
  }
}

TEST(ListingBatch, DecodingStopsAtTheBlockEndOrItsLengthWhateverTheCountSays) {
  struct Case {
    const char* why;
    std::string block;
    std::size_t count;
    std::vector<std::string> values;
  };
  // The count is an upper bound and the block's own bytes decide the rest. In "a\x01\x01" the pair
  // stands for one 0x01 inside the value, so that value is still open when the bytes run out and
  // is dropped like any other unfinished one.
  const Case cases[] = {
      {"count larger than the block", "a\x01" "b\x01\x02", 500, {"a", "b"}},
      {"count smaller than the block", "a\x01" "b\x01\x02", 1, {"a"}},
      {"values after the end byte", "a\x01\x02" "b\x01", 5, {"a"}},
      {"no end byte: the unfinished value is dropped", "a\x01" "bc", 5, {"a"}},
      {"a doubled end byte at the very end", "a\x01\x01", 5, {}},
      {"empty", "", 3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBlock(c.block, c.count), c.values) << c.why;
}

TEST(ListingBatch, AnEntryNeedsAValueInEveryBlockAndBadNumbersReadAsZero) {
  // The second entry has a name, a size and a time but no attributes, so it is left out entirely.
  // The first one stays although its size "1x" is no number, and that size reads as 0.
  const std::array<std::string, kListingBlocks> blocks = {"a\x01" "b\x01\x02", "1x\x01" "2\x01\x02", "16\x01\x02",
                                                         "t\x01" "u\x01\x02"};
  const auto decoded = DecodeBatch(2, blocks);
  ASSERT_EQ(decoded.size(), 1u) << "the attributes block holds one value";
  EXPECT_EQ(decoded[0].name, "a");
  EXPECT_EQ(decoded[0].size, 0);
  EXPECT_EQ(decoded[0].attributes, 16u);
}

TEST(WireText, NumbersReadBackOnlyWhenWhole) {
  EXPECT_EQ(ParseDecimal("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseDecimal("-5"), -5);
  // The texts cover a missing digit, a plus sign, blanks on either side, other notations, the
  // first value past INT64_MAX and a full-width digit, which is not an ASCII one.
  for (const char* bad : {"", "-", "+5", " 5", "5 ", "1e3", "9223372036854775808", "0x10", "１"})
    EXPECT_EQ(ParseDecimal(bad), std::nullopt) << bad;
  // One more than INT32_MAX is refused instead of wrapping to a negative number.
  EXPECT_EQ(ParseDecimal32("2147483648"), std::nullopt);
  EXPECT_EQ(DecimalText(5'000'000'000), "5000000000");
}

TEST(WireText, ByteTotalsInGeneralFormatRoundedBack) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // Up to fifteen digits are written in full; from sixteen on the text has an exponent and at most
  // fifteen significant digits. The last case reads back as 1,234,567,890,123,460,000, which is
  // 3,211 off and within the 10,000 allowed below.
  const Case cases[] = {{0, "0"},
                        {1023, "1023"},
                        {5'000'000'000, "5000000000"},
                        {999'999'999'999'999, "999999999999999"},
                        {1'000'000'000'000'000, "1E15"},
                        {1'234'567'890'123'456'789, "1.23456789012346E18"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TotalText(c.bytes), c.text);
    const auto back = ParseTotal(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_NEAR(static_cast<double>(*back), static_cast<double>(c.bytes), 1e4) << c.text;
  }
  // A half rounds up here, not to the even neighbour 2.
  EXPECT_EQ(ParseTotal("2.5"), 3);
  // 1E400 does not fit a double, and 1E19 fits a double but not a signed 64-bit integer.
  for (const char* bad : {"", "x", "1E400", "nan", "1E19"}) EXPECT_EQ(ParseTotal(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace norvalis
