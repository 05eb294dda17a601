// TForm1's Option menu and printer set-up: the entry window for the tester's name and the clinic's
// details, and the two printer commands.
#include <QAction>
#include <QPrinter>
#include <QToolButton>

#include "Unit1.h"
#include "Unit3.h"
#include "formkit/control_access.h"
#include "formkit/error_boundary.h"
#include "ui/printer_dialog.h"

void TForm1::ConnectOptionCommands() {
  const auto item = [this](const char* name, auto handler) {
    formkit::Connect(findControl<QAction>(name), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  item("N1", &TForm1::N1Click);
  item("N2", &TForm1::N2Click);
  item("N3", &TForm1::N3Click);
  item("N4", &TForm1::N4Click);
  item("PrintSetup1", &TForm1::PrintSetup1Click);
  formkit::Connect(findControl<QToolButton>("SpeedButton8"), &QToolButton::clicked, this, [this] { PrintSetup1Click(); });
}

QString TForm1::AskEntry(const QString& item, const QString& current) {
  Form3->Label1->setText(item);
  Form3->setWindowTitle(item);
  // It opens with what is stored, so closing it untouched keeps the value.
  Form3->Edit1->setText(current);
  Form3->Edit1->setCursorPosition(0);
  Form3->move(frameGeometry().center() - Form3->rect().center());
  Form3->ShowModal();  // however it was closed, its text is the value
  const QString value = Form3->Edit1->text();
  Form3->Edit1->clear();
  return value;
}

void TForm1::N2Click() {
  F1Book1.SetCellText(3, 100, AskEntry(QStringLiteral("Tester Name"), F1Book1.GetCellText(3, 100)));
}

void TForm1::N3Click() {
  F1Book2.SetCellText(1, 1, AskEntry(QStringLiteral("Clinic Name"), F1Book2.GetCellText(1, 1)));
  formkit::SetControlText(*this, "Label148", F1Book2.GetCellText(1, 1));
}

void TForm1::N4Click() {
  F1Book2.SetCellText(1, 2, AskEntry(QStringLiteral("Clinic Telephone"), F1Book2.GetCellText(1, 2)));
  formkit::SetControlText(*this, "Label151", F1Book2.GetCellText(1, 2));
}

QPrinter& TForm1::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>();
  return *printer_;
}

void TForm1::N1Click() { ui::PrinterSetupDialog(this, Printer()); }

bool TForm1::PrintSetup1Click() {
  const bool confirmed = ui::PrinterSetupDialog(this, Printer());
  if (confirmed) PrinterChosen = 1;
  return confirmed;
}
