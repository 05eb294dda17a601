// ocxreg: registers the spreadsheet control of the folder it runs in, then ends.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "Unit1.h"
#include "formkit/error_boundary.h"

namespace {

constexpr char kUsage[] =
    "usage: ocxreg\n"
    "Registers the spreadsheet control vcf132.ocx of the folder it is started in (the audiometer's\n"
    "install folder) by starting the machine's registration program, regsvr.exe or regsvr32.exe of\n"
    "the system folder, and ends at once; \"Cannot Register\" when there is none.\n";

}  // namespace

// Answers --help before QApplication is made, so the usage text needs no display. Otherwise the
// form's constructor already does the registering; the event loop is still needed, because the
// form closes itself through a call queued at its first paint.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);
  return formkit::RunProgram([] {
    auto form = formkit::CreateForm<ocxreg::TForm1>();
    form->MakeMainForm();
    form->Show();
    return QApplication::exec();
  });
}
