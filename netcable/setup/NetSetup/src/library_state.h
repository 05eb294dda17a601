// The library's state between calls: its module, the adapter chosen in the dialog and the restart
// choice.
#pragma once

#include "win32/types.h"
#include "winsys/dialogs.h"

namespace nicsetup {

inline constexpr DWORD kProcessAttach = 1;

struct LibraryState {
  HINSTANCE module = nullptr;
  int adapterChoice = -1;
  bool restartChoice = false;
};

LibraryState& Library();
void CenterOnDesktop(HWND dialog);

inline WORD LOWORD(WPARAM value) { return static_cast<WORD>(value & 0xFFFF); }

}  // namespace nicsetup
