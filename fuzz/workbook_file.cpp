// The workbook file's decoder (patient files, "uvoset.ini"): any bytes give a workbook or a
// FormatFault, and a workbook written back and read again is the same workbook.
#include "support/fuzz_target.h"
#include "text_cases.h"
#include "workbook_codec.h"

using spreadsheet::DecodeWorkbook;
using spreadsheet::EncodeWorkbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  spreadsheet::DecodedWorkbook decoded;
  try {
    decoded = DecodeWorkbook({reinterpret_cast<const char*>(data), size});
  } catch (const spreadsheet::FormatFault&) {
    return 0;
  }
  for (const auto& [key, text] : decoded.cells) fuzz::Check(!text.isEmpty(), "an empty cell was kept");
  const auto again = DecodeWorkbook(EncodeWorkbook(decoded.cells, decoded.fileType));
  fuzz::Check(again.cells == decoded.cells && again.fileType == decoded.fileType,
              "the workbook changed when written and read again");
  return 0;
}

namespace fuzz {

// Every text case of the tests in a cell, with the checksum and as a hand-written file ends.
std::vector<std::string> Seeds() {
  TF1Book::Cells cells;
  int row = 0;
  for (const TextCase& text : TextCases()) {
    ++row;
    cells.emplace(TF1Book::cellKey(row, 1 + row % 3), text.text);
  }
  cells.emplace(TF1Book::cellKey(TF1Book::kMaxRow, TF1Book::kMaxColumn), QStringLiteral("last"));
  const std::string checked = EncodeWorkbook(cells, 2);
  std::string byHand = checked.substr(0, checked.rfind("END")) + "END\r\n";
  return {checked, "\xEF\xBB\xBF" + byHand, EncodeWorkbook({}, -1)};
}

}  // namespace fuzz
