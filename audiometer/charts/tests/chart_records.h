// Patient records for the chart tests, made the way the program makes them: a result dump (built
// field by field as the device lays it out) decoded into the record's cells by the download.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "dump_builder.h"
#include "dump_decoder.h"
#include "spreadsheet/f1book.h"

namespace uvo_test {

inline TF1Book RecordFromDump(const audiometer_sim::DumpBytes& bytes) {
  TF1Book book;
  WriteDumpToWorkbook(bytes, book);
  return book;
}

// The download of an audiometer without results: every test cell "0", the name 24 spaces.
inline TF1Book ZeroRecord() { return RecordFromDump(audiometer_sim::DumpBuilder().build()); }

struct CellText {
  int row, column;
  const char* text;
};

inline TF1Book With(TF1Book book, std::initializer_list<CellText> cells) {
  for (const CellText& cell : cells) book.SetCellText(cell.row, cell.column, QString::fromUtf8(cell.text));
  return book;
}

// Recorded canvas calls, and a polyline as the charts draw it: a move to the first point, then for
// each further point a line to it and a move to it.
using Calls = std::vector<std::string>;

inline Calls Path(std::initializer_list<const char*> points) {
  Calls calls;
  bool first = true;
  for (const char* point : points) {
    if (!first) calls.push_back(std::string("LineTo ") + point);
    calls.push_back(std::string("MoveTo ") + point);
    first = false;
  }
  return calls;
}

}  // namespace uvo_test
