// Where every byte of a result dump lands in the record, written out by hand from the device's
// layout: byte offsets on the left, cells on the right.
#include "dump_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "spreadsheet/f1book.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Every byte distinct from its neighbours and never 0.
std::uint8_t Pattern(std::size_t offset) { return static_cast<std::uint8_t>(1 + (offset * 7) % 250); }

ResultDump PatternDump() {
  ResultDump dump;
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = Pattern(i);
  return dump;
}

struct Expected {
  int row, col;
  std::size_t offset;
  int width;  // 1 byte, 2 word
};

QString ValueAt(const ResultDump& dump, const Expected& e) {
  return QString::number(e.width == 2 ? dump[e.offset] * 256 + dump[e.offset + 1] : dump[e.offset]);
}

// The map, by hand. Blocks 1 (right tympanogram), 3 (right E.T.F. C0), 4 (right C1), 8 (left C0),
// 12 (left C4); E.T.F. 2 blocks 1 and 4; reflex cells 0 and 27; the audiogram's corners.
const Expected kMap[] = {
    // Curve samples: compliance in column A, pressure in column B.
    {3, 1, 29, 1}, {3, 2, 329, 1}, {302, 1, 328, 1}, {302, 2, 628, 1},
    {3, 5, 1263, 1}, {3, 6, 1563, 1}, {3, 7, 1879, 1}, {3, 8, 2179, 1},
    {3, 23, 6765, 1}, {3, 24, 7065, 1}, {302, 24, 7364, 1},
    // Right tympanogram parameters, from byte 629.
    {303, 1, 629, 1}, {304, 1, 630, 2}, {305, 1, 632, 2}, {306, 1, 634, 2}, {307, 1, 636, 2},
    {308, 1, 638, 2}, {309, 1, 640, 1}, {310, 1, 641, 1}, {311, 1, 642, 2}, {312, 1, 644, 2},
    // Left tympanogram's last parameter.
    {312, 3, 1261, 2},
    // Right E.T.F. C0 parameters, from byte 1863.
    {303, 5, 1863, 1}, {304, 5, 1864, 2}, {305, 5, 1866, 2}, {306, 5, 1868, 2}, {307, 5, 1870, 1},
    {308, 5, 1871, 1}, {309, 5, 1872, 2}, {310, 5, 1874, 2}, {313, 5, 1876, 2}, {314, 5, 1878, 1},
    // Right E.T.F. C1 parameters, from byte 2479.
    {303, 7, 2479, 1}, {304, 7, 2480, 2}, {305, 7, 2482, 2}, {306, 7, 2484, 2}, {313, 7, 2486, 2}, {314, 7, 2488, 1},
    // Left E.T.F. C0 probe tone; left C4 peak.
    {310, 15, 4930, 2}, {313, 23, 7372, 2}, {314, 23, 7374, 1},
    // E.T.F. 2 block 1 (column 25, from byte 7375): samples, count, markers 0 and 7.
    {3, 25, 7375, 1}, {1602, 25, 8974, 1}, {1604, 25, 8975, 2},
    {1606, 25, 8979, 2}, {1607, 25, 8981, 1}, {1608, 25, 8982, 1},
    {1634, 25, 9021, 2}, {1635, 25, 9023, 1}, {1636, 25, 9024, 1},
    // E.T.F. 2 block 4 (column 28, from byte 12325).
    {3, 28, 12325, 1}, {1604, 28, 13925, 2},
    // Reflex cells 0 (column 29, from byte 13975) and 27 (column 56, from byte 16162).
    {3, 29, 13975, 1}, {78, 29, 14050, 1}, {79, 29, 14051, 1}, {80, 29, 14052, 1}, {81, 29, 14053, 1},
    {82, 29, 14054, 1}, {83, 29, 14055, 1}, {3, 56, 16162, 1}, {83, 56, 16242, 1},
    // Audiogram: eight bytes a column, from byte 16243.
    {3, 57, 16243, 1}, {10, 57, 16250, 1}, {3, 58, 16251, 1}, {3, 60, 16267, 1}, {10, 60, 16274, 1},
};

// Cells the dump must never touch: the rest of the form region, parameter rows a layout does not
// have, the row between E.T.F. 2 samples and count, and just past every region.
const std::pair<int, int> kSentinels[] = {
    {1, 1},   {1, 3},   {1, 10},  {1, 12},  {2, 1},    {2, 11},   {3, 100}, {315, 1},  {315, 15},
    {303, 2}, {313, 1}, {314, 1}, {311, 5}, {312, 5},  {307, 7},  {312, 7}, {303, 24}, {1603, 25},
    {1603, 28}, {1637, 25}, {1637, 28}, {84, 29}, {84, 56}, {11, 57}, {3, 61}, {2, 30}, {1603, 27},
};

TEST(DumpDecoder, EveryFieldLandsInItsCellAndNothingElseIsTouched) {
  const ResultDump dump = PatternDump();
  TF1Book book;
  for (const auto& [row, col] : kSentinels) book.SetCellText(row, col, "sentinel");

  WriteDumpToWorkbook(dump, book);

  for (const auto& e : kMap) EXPECT_EQ(book.GetCellText(e.row, e.col), ValueAt(dump, e)) << e.row << "," << e.col;
  for (const auto& [row, col] : kSentinels) EXPECT_EQ(book.GetCellText(row, col), "sentinel") << row << "," << col;
}

TEST(DumpDecoder, WritesExactlyTheCellsOfTheMap) {
  TF1Book book;
  WriteDumpToWorkbook(PatternDump(), book);
  // 2 identity cells, 12 x 600 samples, 4 x 10 + 8 x 6 parameters, 4 x (1,600 + 1 + 32)
  // E.T.F. 2 cells, 28 x 81 reflex cells, 32 audiogram cells (every text non-empty here).
  EXPECT_EQ(book.cellCount(), 2u + 7200 + 88 + 6532 + 2268 + 32);
}

TEST(DumpDecoder, NameAndNumberAreByteForByteCharacters) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    QString cell12, cell111;
  };
  std::vector<std::pair<std::size_t, std::uint8_t>> fullName;
  for (std::size_t i = 1; i <= 23; ++i) fullName.push_back({i, static_cast<std::uint8_t>('A' + i - 1)});
  fullName.push_back({24, 'x'});
  const Case cases[] = {
      {"23 characters and a space", fullName, "ABCDEFGHIJKLMNOPQRSTUVW ", ""},
      {"name ends at a zero", {{1, 'A'}, {2, 'n'}, {3, 'n'}, {4, 0}, {5, 'Z'}}, "Ann" + QString(21, u' '), ""},
      {"Latin-1", {{1, 0xC9}, {2, 0xE9}}, QString::fromUtf8("Éé") + QString(22, u' '), ""},
      {"zero in byte 1", {{1, 0}, {2, 'B'}}, QString(24, u' '), ""},
      {"number", {{25, '1'}, {26, '2'}, {27, '3'}, {28, '4'}, {29, '5'}}, QString(24, u' '), "1234"},
      {"zero in byte 27", {{25, '1'}, {26, '2'}, {27, 0}, {28, '4'}}, QString(24, u' '), "12"},
  };
  for (const auto& c : cases) {
    ResultDump dump{};
    for (const auto& [offset, value] : c.bytes) dump[offset] = value;
    TF1Book book;
    WriteDumpToWorkbook(dump, book);
    EXPECT_EQ(book.GetCellText(1, 2), c.cell12) << c.name;
    EXPECT_EQ(book.GetCellText(1, 11), c.cell111) << c.name;
  }
}

TEST(DumpDecoder, MarkerTagsAndWords) {
  // Tags of E.T.F. 2 block 2 (column 26; marker m at byte 10627 + 6m, row 1605 + 4m).
  const struct {
    std::uint8_t first, second;
    const char* tag;
  } tags[] = {{'M', 'A', "MAXP"}, {'P', 0, "P"}, {0, 0, ""}, {0, 'P', ""}, {'S', '1', "S1"}, {'M', 'B', "MB"}};
  ResultDump dump{};
  for (std::size_t m = 0; m < std::size(tags); ++m) {
    dump[10627 + 6 * m] = tags[m].first;
    dump[10628 + 6 * m] = tags[m].second;
  }
  dump[630] = 0x01;  // the right tympanogram's sample count
  dump[631] = 0x2C;
  TF1Book book;
  book.SetCellText(1603, 26, "kept");
  WriteDumpToWorkbook(dump, book);
  for (std::size_t m = 0; m < std::size(tags); ++m)
    EXPECT_EQ(book.GetCellText(1605 + 4 * static_cast<int>(m), 26), tags[m].tag) << m;
  EXPECT_EQ(book.GetCellText(304, 1), "300");
  EXPECT_EQ(book.GetCellText(1603, 26), "kept");
}

TEST(DumpDecoder, AnAllZeroDumpWritesZerosAndEmptyTexts) {
  TF1Book book;
  WriteDumpToWorkbook(ResultDump{}, book);
  EXPECT_EQ(book.GetCellText(3, 1), "0") << "the record counts as holding test data";
  EXPECT_EQ(book.GetCellText(1, 2), QString(24, u' '));
  EXPECT_EQ(book.GetCellText(1, 11), "");
  EXPECT_EQ(book.GetCellText(1605, 25), "");
  EXPECT_EQ(book.GetCellText(10, 60), "0");
}

}  // namespace
