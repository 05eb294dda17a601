// The workbook against plain containers and plain file copies, on a full downloaded record.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "fail_fast.h"
#include "spreadsheet/f1book.h"

namespace {

struct Cell {
  int row;
  int col;
  QString text;
};

// The download's test region: 24 curve columns of 312 rows, 4 long tests of 1,634 rows, 28 reflex
// cells of 81 rows and the audiogram's 4 x 8, about 16,300 decimal texts.
const std::vector<Cell>& FullRecord() {
  static const std::vector<Cell> cells = [] {
    std::vector<Cell> out;
    auto column = [&](int col, int rows) {
      // Data starts at row 3, and the remainder keeps each number within 0 to 65535: row 3, column
      // 1 gives 393 + 7 = 400, while row 1636, column 28 gives 214512, which wraps to 17904.
      for (int row = 3; row < 3 + rows; ++row) out.push_back({row, col, QString::number((row * 131 + col * 7) % 65536)});
    };
    // The four groups take adjoining, separate columns, so no cell occurs twice: 7,488 + 6,536 +
    // 2,268 + 32 = 16,324 cells.
    for (int col = 1; col <= 24; ++col) column(col, 312);
    for (int col = 25; col <= 28; ++col) column(col, 1634);
    for (int col = 29; col <= 56; ++col) column(col, 81);
    for (int col = 57; col <= 60; ++col) column(col, 8);
    return out;
  }();
  return cells;
}

void BM_WorkbookFillAndRead(benchmark::State& state) {
  for (auto _ : state) {
    TF1Book book;
    for (const auto& c : FullRecord()) book.SetCellText(c.row, c.col, c.text);
    // Summing the text lengths gives the reads a result that DoNotOptimize can hold on to, so they
    // are not dropped as unused.
    qsizetype total = 0;
    for (const auto& c : FullRecord()) total += book.GetCellText(c.row, c.col).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(FullRecord().size()));
}
BENCHMARK(BM_WorkbookFillAndRead);

void BM_UnorderedMapFillAndRead(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::uint32_t, QString> map;
    // Row and column packed into one key, unique while columns stay below 256; here they end at
    // 60. Row 3, column 1 becomes 769.
    for (const auto& c : FullRecord()) map[static_cast<std::uint32_t>(c.row * 256 + c.col)] = c.text;
    qsizetype total = 0;
    for (const auto& c : FullRecord()) total += map[static_cast<std::uint32_t>(c.row * 256 + c.col)].size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(FullRecord().size()));
}
BENCHMARK(BM_UnorderedMapFillAndRead);

void BM_WorkbookWriteAndReadFile(benchmark::State& state) {
  QTemporaryDir dir;
  if (!dir.isValid()) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  TF1Book book;
  for (const auto& c : FullRecord()) book.SetCellText(c.row, c.col, c.text);
  const QString path = dir.filePath(QStringLiteral("record.uvo"));
  for (auto _ : state) {
    book.WriteWorkbook(path, 2);
    TF1Book back;
    short type = 0;
    back.ReadWorkbook(path, type);
    if (back.cellCount() != book.cellCount()) {
      state.SkipWithError("the workbook read back short");
      break;
    }
  }
  // The size is read after the loop because the file is first written inside it. It counts once
  // per pass, though a pass both writes and reads it.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(QFileInfo(path).size()));
}
BENCHMARK(BM_WorkbookWriteAndReadFile)->Unit(benchmark::kMicrosecond);

void BM_PlainCopyOfSameSizedFile(benchmark::State& state) {
  QTemporaryDir dir;
  if (!dir.isValid()) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  TF1Book book;
  for (const auto& c : FullRecord()) book.SetCellText(c.row, c.col, c.text);
  const QString source = dir.filePath(QStringLiteral("record.uvo"));
  // Filled and written just as in the round trip above, so the copy handles a file of the same
  // content.
  book.WriteWorkbook(source, 2);
  const std::filesystem::path from = source.toStdString();
  const std::filesystem::path to = dir.filePath(QStringLiteral("copy.uvo")).toStdString();
  for (auto _ : state) {
    // The copy from the pass before is still there; without overwrite_existing the second pass
    // would throw.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(from)));
}
BENCHMARK(BM_PlainCopyOfSameSizedFile)->Unit(benchmark::kMicrosecond);

}  // namespace

SUITE_BENCHMARK_MAIN()
