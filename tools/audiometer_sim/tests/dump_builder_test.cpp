/*
 * Pins down how DumpBuilder lays out a dump: the offset a field name resolves to, how numbers,
 * texts and samples are stored, and which misuse ends in std::invalid_argument. Offsets are
 * written as plain numbers, so a shift in the layout fails here. The tests share no state and
 * build their own dumps.
 */
#include "dump_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using audiometer_sim::DumpBuilder;

TEST(DumpBuilder, FieldsByNameLandWhereTheDeviceKeepsThem) {
  const std::pair<const char*, std::size_t> offsets[] = {
      {"name", 1},
      {"number", 25},
      {"tymp_right.compliance", 29},
      {"tymp_right.pressure", 329},
      {"tymp_right.probe_tone", 644},
      {"tymp_left.flag", 1246},
      {"etf_right_c0.peak_compliance", 1878},
      {"etf_right_c1.flag", 2479},
      {"etf_left_c4.peak_compliance", 7374},
      {"etf2_left_deflation.samples", 7375},
      {"etf2_left_deflation.count", 8975},
      {"etf2_right_deflation.marker0.tag", 10627},
      {"etf2_right_inflation.marker7.extra", 13974},
      {"reflex0.count", 14051},
      {"reflex27.flag", 16242},
      {"audiogram_right_type", 16243},
      {"audiogram_left_level", 16267},
  };
  for (const auto& [field, offset] : offsets) EXPECT_EQ(DumpBuilder::offsetOf(field), offset) << field;
}

TEST(DumpBuilder, WordsHighByteFirstTextsZeroPaddedSumRight) {
  const std::uint8_t samples[] = {7, 8, 9};
  const auto dump = DumpBuilder()
                        .set("tymp_right.count", 300)
                        .setText("number", "12")
                        .setSamples("reflex27.samples", samples)
                        .build();
  // 300 is 0x012C, so 0x01 comes first.
  EXPECT_EQ(dump[630], 0x01);
  EXPECT_EQ(dump[631], 0x2C);
  EXPECT_EQ(dump[25], '1');
  // The two characters fill 25 and 26; 27 is the first byte of padding.
  EXPECT_EQ(dump[27], 0);
  EXPECT_EQ(dump[16162 + 2], 9);
  // Bytes nobody set are zero and add nothing. The sum is 168, so the high byte checked below is 0
  // and the low one 168.
  const unsigned sum = 0x01 + 0x2C + '1' + '2' + 7 + 8 + 9;
  EXPECT_EQ(dump[16275], sum >> 8);
  EXPECT_EQ(dump[16276], sum & 0xFF);
  EXPECT_EQ(DumpBuilder().keepStoredSum().setByte(16276, 5).build()[16276], 5)
      << "a test may store a wrong sum";
}

TEST(DumpBuilder, RefusesWhatTheDumpCannotHold) {
  // One more than the 76 bytes from 13975, just behind marker7.extra, up to reflex0.count at
  // 14051.
  const std::uint8_t tooMany[77] = {};
  // The numeric limits are missed by one: 256 for a byte, 65536 for a word, five characters for
  // the four bytes 25 to 28, and 16277 just behind the last sum byte.
  const std::pair<const char*, std::function<void(DumpBuilder&)>> cases[] = {
      {"unknown field", [](DumpBuilder& d) { d.set("tymp_middle.flag", 1); }},
      {"byte too large", [](DumpBuilder& d) { d.set("reflex0.flag", 256); }},
      {"word too large", [](DumpBuilder& d) { d.set("tymp_right.count", 65536); }},
      {"text too long", [](DumpBuilder& d) { d.setText("number", "12345"); }},
      {"samples too many", [&](DumpBuilder& d) { d.setSamples("reflex0.samples", tooMany); }},
      {"number into a text", [](DumpBuilder& d) { d.set("name", 1); }},
      {"offset past the end", [](DumpBuilder& d) { d.setByte(16277, 1); }},
  };
  for (const auto& [name, misuse] : cases) {
    DumpBuilder dump;
    EXPECT_THROW(misuse(dump), std::invalid_argument) << name;
  }
}

}  // namespace
