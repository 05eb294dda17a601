// The record's test-data cells as the charts read them: integer and real cells through the form
// library's conversions, so a cell that does not hold a number of that kind (the empty text too)
// raises formkit::EConvertError and stops the running operation. Rows may be worked out from
// indices that the record itself holds, so they are 64-bit and may lie anywhere.
#pragma once

#include <QString>
#include <cstdint>

#include "spreadsheet/f1book.h"

namespace uvo {

// Sample k of a curve sits in row 3 + k.
inline std::int64_t SampleRow(std::int64_t index) { return 3 + index; }

// The text of a cell; a row outside the workbook, however far, holds the empty text.
QString CellText(const TF1Book& book, std::int64_t row, int column);
std::int32_t CellInt(const TF1Book& book, std::int64_t row, int column);
double CellReal(const TF1Book& book, std::int64_t row, int column);

}  // namespace uvo
