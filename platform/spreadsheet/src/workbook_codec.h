// The workbook file's text form, encoded and decoded side by side.
//
//   WORKBOOK 1 <type>            magic, format version, file type (a 16-bit integer)
//   <row> <column> <text>        one line per non-empty cell, rows then columns ascending
//   END <count> <crc32>          cell lines, CRC-32 of every byte before this line (8 lowercase hex)
//
// Lines end in LF (a CR before it is accepted). Texts are UTF-8; a backslash starts an escape:
// \\ \n \r \t, or \uXXXX for any other control character and for a lone UTF-16 surrogate.
// A file written by hand may end with a bare "END" line: it then carries no count or checksum.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>

#include "spreadsheet/f1book.h"

namespace spreadsheet {

// A fault of a file's content; the caller adds the file's name.
class FormatFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes that do not begin as a workbook file does: some other kind of file, not a damaged workbook.
class NotAWorkbook : public FormatFault {
 public:
  NotAWorkbook() : FormatFault("not a workbook file") {}
};

struct DecodedWorkbook {
  TF1Book::Cells cells;
  short fileType = 0;
};

std::string EncodeWorkbook(const TF1Book::Cells& cells, short fileType);
// Throws FormatFault (NotAWorkbook when the bytes do not begin as a workbook's, even cut short);
// never returns a partial result.
DecodedWorkbook DecodeWorkbook(std::string_view bytes);

}  // namespace spreadsheet
