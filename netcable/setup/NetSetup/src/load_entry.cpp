// The shared library runs its entry point when it is loaded, as Windows does with a DLL's.
#include "library_state.h"
#include "nicsetup/nicsetup.h"

namespace {

__attribute__((constructor)) void RunLibMain() { LibMain(nullptr, nicsetup::kProcessAttach, nullptr); }

}  // namespace
