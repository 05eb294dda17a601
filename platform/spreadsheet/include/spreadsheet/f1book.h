// The workbook behind the audiometer's spreadsheet controls: Unicode cell texts by row and column,
// read from and written to a workbook file as a whole (the file format is described in
// docs/ARCHITECTURE.md, "Workbook files").
//
// A cell never written and a cell holding the empty text are the same thing. Texts are kept exactly,
// unpaired UTF-16 surrogates included. Reads outside the supported cells give the empty text; writes
// there raise WorkbookError.
#pragma once

#include <QString>
#include <cstdint>
#include <unordered_map>

#include "spreadsheet/workbook_error.h"

class TF1Book {
 public:
  static constexpr int kMaxRow = 16384;
  static constexpr int kMaxColumn = 256;
  // Bounds on what a file may hold, so a damaged or hostile file cannot exhaust memory.
  static constexpr std::int64_t kMaxFileBytes = 32 * 1024 * 1024;
  static constexpr std::int64_t kMaxCells = 1'000'000;

  QString GetCellText(int row, int col) const;
  void SetCellText(int row, int col, const QString& text);

  // Replaces the whole content by the file's and sets `fileType` to the type stored in it. All or
  // nothing: on any fault the content stays as it was and WorkbookError names the file and reason.
  void ReadWorkbook(const QString& path, short& fileType);
  // Writes the whole content through a temporary file in the same folder, flushed and renamed over
  // `path`; on failure the old file is untouched and WorkbookError is raised.
  void WriteWorkbook(const QString& path, short fileType) const;

  // Number of cells holding a text.
  std::size_t cellCount() const { return cells_.size(); }

  friend bool operator==(const TF1Book&, const TF1Book&) = default;

  // Cell key: row-major, so sorted keys list the cells row by row.
  using Cells = std::unordered_map<std::uint32_t, QString>;
  static std::uint32_t cellKey(int row, int col) {
    return static_cast<std::uint32_t>(row) * kMaxColumn + static_cast<std::uint32_t>(col - 1);
  }
  static bool inRange(int row, int col) { return row >= 1 && row <= kMaxRow && col >= 1 && col <= kMaxColumn; }

 private:
  Cells cells_;
};
