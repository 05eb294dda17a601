/*
 * Starts the program: answers --help, then creates the forms and runs the event loop inside the
 * error boundary.
 */
#include "uvo_program.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "formkit/error_boundary.h"
#include "uvo_title.h"

namespace uvo {
namespace {

constexpr char kUsage[] =
    "usage: Uvo [patient-file]\n"
    "The impedance audiometer workstation. It keeps its settings (uvoset.ini) and work files in\n"
    "the folder it is started in; the help file uvo.hlp is looked for there too.\n";

}  // namespace

std::vector<QWidget*> UvoForms::all() const {
  // The pointers are borrowed: the forms stay owned by this struct.
  return {form1.get(), form3.get(), print2.get(), print3.get(), print4.get(), form7.get()};
}

UvoForms CreateForms(const QStringList& arguments) {
  UvoForms forms;
  forms.form1 = formkit::CreateForm<TForm1>(arguments);
  forms.form3 = formkit::CreateForm<TForm3>();
  forms.print2 = formkit::CreateForm<TPrint2>();
  forms.print3 = formkit::CreateForm<TPrint3>();
  forms.print4 = formkit::CreateForm<TPrint4>();
  forms.form7 = formkit::CreateForm<TForm7>();
  forms.form1->MakeMainForm();
  SetApplicationTitle(QString::fromUtf8(kProgramTitle));
  return forms;
}

int RunUvo(int argc, char** argv) {
  // Runs before QApplication exists, so --help needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);
  // Set before any form is created; until then Qt would report the executable's name.
  SetApplicationTitle(QString::fromUtf8(kProgramTitle));
  return formkit::RunProgram([&] {
    // The forms are local to the lambda, so they are destroyed before the QApplication, as widgets
    // must be. mid(1) drops the program path: "Uvo a.uvo" passes only "a.uvo".
    UvoForms forms = CreateForms(QApplication::arguments().mid(1));
    forms.form1->Show();
    return QApplication::exec();
  });
}

}  // namespace uvo
