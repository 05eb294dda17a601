#include "record_cell_map.h"

#include <string>

#include "etf2_captions.h"
#include "formkit/control_access.h"

namespace uvo {
namespace {

std::string Numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// The edits that Table To Form empties because only the chart drawing fills them.
bool IsChartResultEdit(int n) { return n == 1 || (n >= 20 && n <= 75 && n != 57 && n != 59) || (n >= 104 && n <= 132); }

void EmptyEdits(QObject& form, int first, int last) {
  for (int n = first; n <= last; ++n) {
    if (IsChartResultEdit(n)) formkit::SetControlText(form, Numbered("Edit", n), QString());
  }
}

}  // namespace

QString DigitText(bool checked) { return checked ? QStringLiteral("1") : QStringLiteral("0"); }

bool IsTextOne(const QString& text) { return text == QLatin1String("1"); }

void FormToTable(const QObject& form, TF1Book& book) {
  for (const auto& cell : kSixCcBoxes) {
    book.SetCellText(kSixCcRow, cell.column, formkit::ControlChecked(form, cell.box) ? QStringLiteral("2") : QStringLiteral("1"));
  }
  for (int n = kFirstStoredEdit; n <= kLastStoredEdit; ++n) {
    const std::string name = Numbered("Edit", n);
    if (formkit::HasControl(form, name)) book.SetCellText(1, n, formkit::ControlText(form, name));
  }
  for (int n = 1; n <= kStoredComboBoxes; ++n) book.SetCellText(2, n, formkit::ControlText(form, Numbered("ComboBox", n)));
  for (int n = 1; n <= kStoredRadioButtons; ++n) {
    book.SetCellText(2, kRadioColumnBefore + n, DigitText(formkit::ControlChecked(form, Numbered("RadioButton", n))));
  }
  for (int m = 1; m <= kMemoCount; ++m) {
    const QString text = formkit::ControlText(form, Numbered("Memo", m));
    for (int k = 0; k < kMemoChunks; ++k) {
      // Chunks past the end are written empty, so a shortened memo leaves no old tail behind.
      book.SetCellText(kMemoFirstRow + k, kMemoFirstColumn + m - 1, text.mid(k * kMemoChunkLength, kMemoChunkLength));
    }
  }
}

void TableToForm(const TF1Book& book, QObject& form) {
  for (const auto& cell : kSixCcBoxes) {
    formkit::SetControlChecked(form, cell.box, book.GetCellText(kSixCcRow, cell.column) != QLatin1String("1"));
  }
  EmptyEdits(form, 1, 1);
  for (int n = 2; n <= 19; ++n) formkit::SetControlText(form, Numbered("Edit", n), book.GetCellText(1, n));
  EmptyEdits(form, 20, 75);
  formkit::SetControlText(form, "Edit57", book.GetCellText(1, 57));
  formkit::SetControlText(form, "Edit59", book.GetCellText(1, 59));
  for (int n = 76; n <= 103; ++n) {
    const std::string name = Numbered("Edit", n);
    if (formkit::HasControl(form, name)) formkit::SetControlText(form, name, book.GetCellText(1, n));
  }
  EmptyEdits(form, 104, 132);
  // The tags of the previous record must not stay on the E.T.F. 2 page (nor reach a report).
  ClearEtf2TagCaptions(form);
  for (int n = 1; n <= kStoredComboBoxes; ++n) formkit::SetControlText(form, Numbered("ComboBox", n), book.GetCellText(2, n));
  for (int n = 1; n <= kStoredRadioButtons; ++n) {
    // A cell without "1" leaves the button as it was.
    if (IsTextOne(book.GetCellText(2, kRadioColumnBefore + n))) formkit::SetControlChecked(form, Numbered("RadioButton", n), true);
  }
  for (int m = 1; m <= kMemoCount; ++m) {
    // Joined before the memo sees them: a CRLF split between two chunks stays one line break.
    QString text;
    for (int k = 0; k < kMemoChunks; ++k) text += book.GetCellText(kMemoFirstRow + k, kMemoFirstColumn + m - 1);
    formkit::SetControlText(form, Numbered("Memo", m), text);
  }
}

}  // namespace uvo
