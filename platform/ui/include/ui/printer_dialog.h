// The printer set-up dialog.
#pragma once

class QPrinter;
class QWidget;

namespace ui {

// Lets the user choose and set up `printer` (a printer, or printing into a PDF file); true when
// confirmed. A cancelled dialog leaves the printer as it was.
bool PrinterSetupDialog(QWidget* parent, QPrinter& printer);

}  // namespace ui
