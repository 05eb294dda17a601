// The printer set-up dialog: scripted in tests, QPrintDialog in a session.
#include "ui/printer_dialog.h"

#include <QPrintDialog>
#include <QPrinter>

#include "interception.h"
#include "ui/dialog_script.h"

namespace ui {

bool PrinterSetupDialog(QWidget* parent, QPrinter& printer) {
  ShownDialog shown;
  shown.kind = DialogKind::PrinterSetup;
  shown.caption = "Print Setup";
  if (auto answer = detail::Intercept(shown)) {
    if (answer->confirmed && answer->path) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(*answer->path));
    }
    return answer->confirmed;
  }

  // Set-up only: which pages to print is the program's business.
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QString::fromStdString(shown.caption));
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace ui
