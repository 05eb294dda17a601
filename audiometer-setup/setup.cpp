/*
 * Starts the installer. RunSetup answers --help, refuses to go on without a display, and otherwise
 * runs CSetupApp inside formkit::RunProgram, where InitInstance blocks until the main dialog
 * closes. The exit code is 0 for help, 1 without a display, and otherwise the one RunProgram
 * gives.
 */
#include "setup.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "formkit/error_boundary.h"
#include "setupDlg.h"

namespace audiometer_setup {
namespace {

constexpr char kUsage[] =
    "usage: setup\n"
    "The installer of the Kestra Mk1 Tymp audiometer program. Start it in the distribution folder\n"
    "(the one holding res/): it asks for the destination folder and the start-menu group, copies the\n"
    "program and its run-time files, and records the destination in uvopath.doc in the Windows folder.\n"
    "The distribution folder must lie on a drive of the machine (see ./run setup).\n";

}  // namespace

BOOL CSetupApp::InitInstance() {
  CSetupDlg dialog;
  dialog.DoModal();
  // In MFC, FALSE means that no message loop is to follow; RunSetup does not look at it and goes
  // straight to ExitInstance.
  return FALSE;
}

int RunSetup(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);
  // The platform name is known only once QApplication exists, so this check cannot move above it.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    std::fputs("setup: the installer is a wizard and needs a display; none was found (start it on a desktop,\n"
               "or on a virtual display such as Xvfb with DISPLAY set).\n",
               stderr);
    return 1;
  }
  return formkit::RunProgram([] {
    CSetupApp app;
    app.InitInstance();
    return app.ExitInstance();
  });
}

}  // namespace audiometer_setup
