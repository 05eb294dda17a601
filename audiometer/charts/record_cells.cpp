/*
 * Reads one workbook cell as text, integer or real, both number reads going through the text read.
 */
#include "charts/record_cells.h"

#include "formkit/vcl_convert.h"

namespace uvo {

QString CellText(const TF1Book& book, std::int64_t row, int column) {
  // Checked in 64 bits, before the cast could wrap a far row.
  if (row < 1 || row > TF1Book::kMaxRow) return {};
  return book.GetCellText(static_cast<int>(row), column);
}

std::int32_t CellInt(const TF1Book& book, std::int64_t row, int column) {
  return formkit::StrToInt(CellText(book, row, column));
}

double CellReal(const TF1Book& book, std::int64_t row, int column) {
  return formkit::StrToFloat(CellText(book, row, column));
}

}  // namespace uvo
