// The library's entry point, its globals and the adapter selection dialog.
#include "library_state.h"

#include "net_config.h"
#include "nicsetup/nicsetup.h"
#include "winsys/dialogs.h"

namespace nicsetup {

LibraryState& Library() {
  static LibraryState state;
  return state;
}

// Puts the dialog in the middle of the desktop.
void CenterOnDesktop(HWND dialog) {
  RECT desktop{}, own{};
  if (!GetWindowRect(GetDesktopWindow(), &desktop) || !GetWindowRect(dialog, &own)) return;
  const LONG width = own.right - own.left, height = own.bottom - own.top;
  SetWindowPos(dialog, nullptr, desktop.left + (desktop.right - desktop.left - width) / 2,
               desktop.top + (desktop.bottom - desktop.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

namespace {

constexpr int kAdapterCombo = 1002;
constexpr int kOkButton = 1;

INT_PTR NetSelectProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  auto& library = Library();
  if (message == WM_INITDIALOG) {
    CenterOnDesktop(dialog);
    NetConfig config(false);
    if (config.ok())
      ForEachPhysicalAdapter(config.get(), [&](INetCfgComponent* adapter, int) {
        const std::string name = ComponentText(adapter, true);
        SendDlgItemMessageA(dialog, kAdapterCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        return true;
      });
    // Without an adapter there is nothing to choose: the choice stays "none".
    if (SendDlgItemMessageA(dialog, kAdapterCombo, CB_SETCURSEL, 0, 0) != CB_ERR) library.adapterChoice = 0;
    SetFocus(GetDlgItem(dialog, kOkButton));
    return FALSE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kOkButton) {
    library.adapterChoice = static_cast<int>(SendDlgItemMessageA(dialog, kAdapterCombo, CB_GETCURSEL, 0, 0));
    EndDialog(dialog, kOkButton);
    return TRUE;
  }
  return FALSE;
}

}  // namespace
}  // namespace nicsetup

using namespace nicsetup;

extern "C" {

BOOL LibMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == kProcessAttach) {
    Library().module = module;
    // The driver pick of HrInstallNetAdapter asks the user through the system's folder dialog.
    winsys::AskOemFolderThroughDialogs();
  }
  return TRUE;
}

int HrSelectAdapter() {
  auto& library = Library();
  library.adapterChoice = -1;
  HMODULE resources = LoadLibraryA("setupres.dll");
  if (!resources) return -1;
  DialogBoxParamA(resources, "NETSELECT_DIALOG", nullptr, NetSelectProc, 0);
  FreeLibrary(resources);
  return library.adapterChoice;
}

}  // extern "C"
