// Places a received result dump into the patient record's cells: the name and number in row 1,
// every test into the test-data region (columns 1 to 60 from row 3). No other cell is touched.
#pragma once

#include "result_dump.h"

class TF1Book;

// Writes every cell of the dump's map, numbers as unsigned decimal text, texts byte for byte as
// Latin-1 characters. The caller has checked the sum.
void WriteDumpToWorkbook(const ResultDump& dump, TF1Book& book);
