// The installer's application object and program entry.
#pragma once

#include "formkit/mfc_app.h"

namespace audiometer_setup {

class CSetupApp : public formkit::CWinApp {
 public:
  // Runs the main dialog modally; the program ends when it closes.
  BOOL InitInstance() override;
};

// The program: --help, a display check (the wizard has nothing to do offscreen), the application.
int RunSetup(int argc, char** argv);

}  // namespace audiometer_setup
