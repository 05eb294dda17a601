/*
 * Copies a dump into workbook cells by fixed tables that pair byte offsets with rows and columns.
 * WriteDumpToWorkbook drives one DumpWriter through the identity, curve, E.T.F. 2, reflex and
 * audiogram sections; each section method works out its start byte and column, then writes through
 * byteCell, wordCell or text. Offsets index the dump without a bounds check, so a changed table or
 * constant must still end before the checksum.
 */
#include "dump_decoder.h"

#include <QString>
#include <span>

#include "spreadsheet/f1book.h"

namespace {

// One parameter cell of a curve block: its row and its bytes from the block's parameter start.
struct ParameterCell {
  int row;
  std::size_t offset;
  std::size_t width;  // 1: a byte, 2: a word (high byte first)
};

// Offsets run without gaps in each table, which fixes the block lengths: 600 sample bytes plus 17,
// 16 or 10 parameter bytes. The first block therefore ends at 29 + 617 = 646, where the second
// starts.
constexpr ParameterCell kTympanogram[] = {
    {303, 0, 1}, {304, 1, 2}, {305, 3, 2},  {306, 5, 2},  {307, 7, 2},
    {308, 9, 2}, {309, 11, 1}, {310, 12, 1}, {311, 13, 2}, {312, 15, 2},
};
// Rows 311 and 312 have no entry here, so whatever the record held there stays.
constexpr ParameterCell kFirstEtfCurve[] = {
    {303, 0, 1}, {304, 1, 2}, {305, 3, 2},  {306, 5, 2},  {307, 7, 1},
    {308, 8, 1}, {309, 9, 2}, {310, 11, 2}, {313, 13, 2}, {314, 15, 1},
};
constexpr ParameterCell kFurtherEtfCurve[] = {
    {303, 0, 1}, {304, 1, 2}, {305, 3, 2}, {306, 5, 2}, {313, 7, 2}, {314, 9, 1},
};

struct CurveBlock {
  std::size_t start;
  std::span<const ParameterCell> parameters;
};

// Blocks 1 to 12: right and left tympanogram, then per ear the E.T.F. curves C0 to C4.
constexpr CurveBlock kCurveBlocks[] = {
    {29, kTympanogram},       {646, kTympanogram},      {1263, kFirstEtfCurve},   {1879, kFurtherEtfCurve},
    {2489, kFurtherEtfCurve}, {3099, kFurtherEtfCurve}, {3709, kFurtherEtfCurve}, {4319, kFirstEtfCurve},
    {4935, kFurtherEtfCurve}, {5545, kFurtherEtfCurve}, {6155, kFurtherEtfCurve}, {6765, kFurtherEtfCurve},
};
constexpr int kCurveSamples = 300;
constexpr int kFirstSampleRow = 3;
// All three tables must begin with these same four rows, because curveBlock splits them by
// position, not by row number.
constexpr int kFirstCurveParameterRows = 4;  // rows 303 to 306 come before the samples

// E.T.F. 2 blocks: start byte and column.
constexpr std::pair<std::size_t, int> kEtf2Blocks[] = {{7375, 25}, {9025, 26}, {10675, 27}, {12325, 28}};
// A block is 1,600 samples, a two-byte count and 8 markers of 6 bytes, 1,650 in all, which is the
// distance between the starts above.
constexpr int kEtf2Samples = 1600;
constexpr int kEtf2CountRow = 1604;
constexpr int kEtf2FirstMarkerRow = 1605;
constexpr int kEtf2Markers = 8;
constexpr std::size_t kEtf2MarkerBytes = 6;

constexpr std::size_t kReflexStart = 13975;
// 76 samples and 5 parameters. The 28 blocks take 2,268 bytes and end at 16243, where the
// audiogram begins.
constexpr std::size_t kReflexBlockBytes = 81;
constexpr int kReflexBlocks = 28;
constexpr int kReflexFirstColumn = 29;
constexpr int kReflexSamples = 76;
constexpr int kReflexFirstParameterRow = 79;
constexpr int kReflexParameters = 5;

constexpr std::size_t kAudiogramStart = 16243;
constexpr int kAudiogramColumns = 4;
constexpr int kAudiogramFrequencies = 8;
constexpr int kAudiogramFirstColumn = 57;

constexpr std::size_t kNameStart = 1;
constexpr std::size_t kNameBytes = 23;
constexpr int kNameCellWidth = 24;
constexpr std::size_t kNumberStart = 25;
constexpr std::size_t kNumberBytes = 4;

class DumpWriter {
 public:
  // Both arguments are held by reference and must outlive the writer.
  DumpWriter(const ResultDump& dump, TF1Book& book) : dump_(dump), book_(book) {}

  void byteCell(int row, int col, std::size_t at) { book_.SetCellText(row, col, QString::number(dump_[at])); }
  void wordCell(int row, int col, std::size_t at) {
    // High byte first: 0x01, 0x2C gives 1 * 256 + 44 = 300. The largest result is 65535, never
    // negative.
    book_.SetCellText(row, col, QString::number(dump_[at] * 256u + dump_[at + 1]));
  }
  void valueCell(int row, int col, std::size_t at, std::size_t width) {
    width == 2 ? wordCell(row, col, at) : byteCell(row, col, at);
  }
  // Characters from `at` up to the first zero byte, at most `limit` of them.
  QString text(std::size_t at, std::size_t limit) const {
    // The limit is tested before the byte is read, so a field without a zero byte stops at its own
    // end instead of running into the next one.
    std::size_t length = 0;
    while (length < limit && dump_[at + length] != 0) ++length;
    return QString::fromLatin1(reinterpret_cast<const char*>(dump_.data() + at), static_cast<qsizetype>(length));
  }

  void identity() {
    // A 23-character name gets one trailing space and "Ann" gets 21; the number below is stored
    // unpadded and may be empty.
    book_.SetCellText(1, 2, text(kNameStart, kNameBytes).leftJustified(kNameCellWidth, u' '));
    book_.SetCellText(1, 11, text(kNumberStart, kNumberBytes));
  }

  void curveBlock(int index, const CurveBlock& block) {
    // Each curve takes two columns: index 0 fills 1 and 2, index 11 fills 23 and 24.
    const int columnA = 2 * index + 1;
    const std::size_t parametersStart = block.start + 2 * kCurveSamples;
    auto parameter = [&](const ParameterCell& cell) {
      valueCell(cell.row, columnA, parametersStart + cell.offset, cell.width);
    };
    for (int i = 0; i < kFirstCurveParameterRows; ++i) parameter(block.parameters[i]);
    for (int k = 0; k < kCurveSamples; ++k) {
      byteCell(kFirstSampleRow + k, columnA, block.start + k);
      byteCell(kFirstSampleRow + k, columnA + 1, block.start + kCurveSamples + k);
    }
    for (std::size_t i = kFirstCurveParameterRows; i < block.parameters.size(); ++i) parameter(block.parameters[i]);
  }

  // A marker's tag: "MAXP" for the letters M, A; otherwise the two characters up to a zero byte.
  QString tag(std::size_t at) const {
    if (dump_[at] == 'M' && dump_[at + 1] == 'A') return QStringLiteral("MAXP");
    return text(at, 2);
  }

  void etf2Block(std::size_t start, int col) {
    wordCell(kEtf2CountRow, col, start + kEtf2Samples);
    for (int m = 0; m < kEtf2Markers; ++m) {
      // Marker 7 of the first block starts at 7375 + 1600 + 2 + 42 = 9019 and fills rows 1633 to
      // 1636.
      const std::size_t record = start + kEtf2Samples + 2 + kEtf2MarkerBytes * m;
      const int row = kEtf2FirstMarkerRow + 4 * m;
      book_.SetCellText(row, col, tag(record));
      wordCell(row + 1, col, record + 2);
      byteCell(row + 2, col, record + 4);
      byteCell(row + 3, col, record + 5);
    }
    for (int k = 0; k < kEtf2Samples; ++k) byteCell(kFirstSampleRow + k, col, start + k);
  }

  void reflexBlock(int j) {
    // The last block, j = 27, starts at 13975 + 2187 = 16162 and goes to column 56.
    const std::size_t start = kReflexStart + kReflexBlockBytes * j;
    const int col = kReflexFirstColumn + j;
    for (int i = 0; i < kReflexParameters; ++i) byteCell(kReflexFirstParameterRow + i, col, start + kReflexSamples + i);
    for (int k = 0; k < kReflexSamples; ++k) byteCell(kFirstSampleRow + k, col, start + k);
  }

  void audiogram() {
    // Bytes are stored column by column: l = 7, c = 3 reads 16243 + 24 + 7 = 16274, the last byte
    // before the checksum, into row 10, column 60.
    for (int l = 0; l < kAudiogramFrequencies; ++l)
      for (int c = 0; c < kAudiogramColumns; ++c)
        byteCell(kFirstSampleRow + l, kAudiogramFirstColumn + c, kAudiogramStart + kAudiogramFrequencies * c + l);
  }

 private:
  const ResultDump& dump_;
  TF1Book& book_;
};

}  // namespace

void WriteDumpToWorkbook(const ResultDump& dump, TF1Book& book) {
  DumpWriter writer(dump, book);
  writer.identity();
  // The bound must equal the number of entries in kCurveBlocks, and their order decides the
  // columns.
  for (int index = 0; index < 12; ++index) writer.curveBlock(index, kCurveBlocks[index]);
  for (const auto& [start, col] : kEtf2Blocks) writer.etf2Block(start, col);
  for (int j = 0; j < kReflexBlocks; ++j) writer.reflexBlock(j);
  writer.audiogram();
}
