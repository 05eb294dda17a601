/*
 * Keeps the non-empty cells in a hash map and moves them to and from files in two steps, one
 * handling the file as a whole byte string and one translating between bytes and cells. Reading
 * turns the decoder's faults into WorkbookErrors that carry the path. Writing checks the limits on
 * cells and bytes before it touches the file.
 */
#include "spreadsheet/f1book.h"

#include "workbook_codec.h"
#include "workbook_file.h"

WorkbookError::WorkbookError(QString path, QString reason, bool notAWorkbook)
    : std::runtime_error((path.isEmpty() ? reason : path + QStringLiteral(": ") + reason).toStdString()),
      path_(std::move(path)),
      reason_(std::move(reason)),
      notAWorkbook_(notAWorkbook) {}

QString WorkbookError::message() const { return QString::fromStdString(what()); }

QString TF1Book::GetCellText(int row, int col) const {
  if (!inRange(row, col)) return {};
  const auto found = cells_.find(cellKey(row, col));
  return found == cells_.end() ? QString() : found->second;
}

void TF1Book::SetCellText(int row, int col, const QString& text) {
  if (!inRange(row, col)) {
    throw WorkbookError({}, QStringLiteral("cell (%1, %2) is outside rows 1-%3 and columns 1-%4")
                                .arg(row)
                                .arg(col)
                                .arg(kMaxRow)
                                .arg(kMaxColumn));
  }
  if (text.isEmpty()) {
    // Erasing keeps a cleared cell equal to one never written, for operator== and cellCount too.
    cells_.erase(cellKey(row, col));
  } else {
    cells_.insert_or_assign(cellKey(row, col), text);
  }
}

void TF1Book::ReadWorkbook(const QString& path, short& fileType) {
  const std::string bytes = spreadsheet::ReadWholeFile(path, kMaxFileBytes);
  try {
    // Decodes into a separate object, so a fault thrown here leaves both cells_ and fileType
    // unchanged.
    auto decoded = spreadsheet::DecodeWorkbook(bytes);
    cells_ = std::move(decoded.cells);
    fileType = decoded.fileType;
  } catch (const spreadsheet::NotAWorkbook& fault) {
    throw WorkbookError(path, QString::fromUtf8(fault.what()), true);
  } catch (const spreadsheet::FormatFault& fault) {
    throw WorkbookError(path, QString::fromUtf8(fault.what()));
  }
}

void TF1Book::WriteWorkbook(const QString& path, short fileType) const {
  // A file the reader would refuse is never written.
  if (static_cast<std::int64_t>(cells_.size()) > kMaxCells) {
    throw WorkbookError(path, QStringLiteral("more than %1 cells").arg(kMaxCells));
  }
  const std::string bytes = spreadsheet::EncodeWorkbook(cells_, fileType);
  if (static_cast<std::int64_t>(bytes.size()) > kMaxFileBytes) {
    throw WorkbookError(path, QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
  }
  spreadsheet::ReplaceFileAtomically(path, bytes);
}
