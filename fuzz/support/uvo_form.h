// Uvo's main form for the fuzz targets of its readers: made once per process on a temporary
// machine, offscreen, every dialog answered as cancelled without a word.
#pragma once

#include <QString>

#include "Unit1.h"

namespace fuzz {

TForm1& UvoForm();
// A host path in the form's working folder.
QString UvoWorkPath(const char* name);

// What the program does with a record that has just come in: "Fill Chart" (`downloadRun` as the
// download's own run), then "Form To Table" as the save question does. A cell without a number
// stops Fill Chart with the form library's conversion error, which the program shows: that is an
// answer, not a fault.
void ShowRecord(TForm1& form, bool downloadRun);

}  // namespace fuzz
