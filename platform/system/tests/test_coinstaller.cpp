// A co-installer for the device installer's tests: it asks for post-processing of DIF_INSTALLDEVICE
// and writes down every call it gets.
#include <cstdio>
#include <cstring>
#include <string>

#include "winsys/setupapi.h"

namespace {
std::string calls;
}

extern "C" {

DWORD TestCoInstaller(DI_FUNCTION function, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA context) {
  char line[64];
  if (context->PostProcessing)
    std::snprintf(line, sizeof line, "post %u %08X;", function, context->InstallResult);
  else
    std::snprintf(line, sizeof line, "pre %u;", function);
  calls += line;
  if (function == DIF_INSTALLDEVICE && !context->PostProcessing) return ERROR_DI_POSTPROCESSING_REQUIRED;
  return context->PostProcessing ? context->InstallResult : ERROR_SUCCESS;
}

// The calls so far, then forgets them.
const char* TestCoInstallerTakeCalls() {
  static std::string taken;
  taken = calls;
  calls.clear();
  return taken.c_str();
}
}
