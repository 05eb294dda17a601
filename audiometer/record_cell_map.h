// The patient record's form region: which cells of the PatientWorkbook hold which control of
// TForm1, and the two copies between them ("Form To Table" before a save, "Table To Form" after a
// load). The map is the patient file's format.
#pragma once

#include <QString>
#include <array>
#include <string_view>

#include "spreadsheet/f1book.h"

class QObject;

namespace uvo {

// Row 1: Edit2..Edit107 in column n (labels among them store their caption).
constexpr int kFirstStoredEdit = 2, kLastStoredEdit = 107;
// Row 2: ComboBox1..30 in columns 1..30, RadioButton1..14 in columns 34..47.
constexpr int kStoredComboBoxes = 30;
constexpr int kStoredRadioButtons = 14, kRadioColumnBefore = 33;
// The six memos, one column each from 91, in ten chunks of 250 characters from row 3 down.
constexpr int kMemoCount = 6, kMemoFirstColumn = 91;
constexpr int kMemoFirstRow = 3, kMemoChunks = 10, kMemoChunkLength = 250;
constexpr int kMemoMaxLength = kMemoChunks * kMemoChunkLength;  // what the cells can hold
// Row 315: the "6cc" boxes, "2" checked and "1" clear.
constexpr int kSixCcRow = 315;
struct SixCcCell {
  int column;
  std::string_view box;
};
inline constexpr std::array<SixCcCell, 4> kSixCcBoxes = {{{1, "CheckBox19"}, {3, "CheckBox20"}, {5, "CheckBox22"}, {15, "CheckBox21"}}};

// "1" for a checked radio button, "0" for a clear one.
QString DigitText(bool checked);
bool IsTextOne(const QString& text);

// Form To Table: writes every cell of the map from the controls (all ten chunks of each memo).
void FormToTable(const QObject& form, TF1Book& book);
// Table To Form: sets the mapped controls from the cells, empties the result edits that the chart
// drawing fills (but Edit57 and Edit59, which are stored) and the E.T.F. 2 tag captions.
void TableToForm(const TF1Book& book, QObject& form);

}  // namespace uvo
