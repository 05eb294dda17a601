// Resource libraries and their dialogs, Win32-style, through platform/ui: LoadLibraryA finds a
// resource library by name in the system32, system and Windows folders; DialogBoxParamA runs one of
// its templates as a modal form whose controls are addressed by their numbers; the dialog procedure
// gets WM_INITDIALOG and WM_COMMAND and ends the dialog with EndDialog. Closing the form without its
// OK button sends IDCANCEL, and ends the dialog with IDCANCEL when the procedure does not.
//
// The templates of "setupres.dll": "NETSELECT_DIALOG" (combo box 1002, OK) and "RESTART_DIALOG"
// (check box 105, OK). A test answers them with ui::DialogScript::answerModal: the form is a QDialog
// whose controls have their numbers as object names ("1002", "105", "1" for OK).
#pragma once

#include <string>

#include "win32/types.h"

using HMODULE = void*;
using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr LRESULT CB_ERR = -1;

extern "C" {
// A resource library; nullptr with ERROR_MOD_NOT_FOUND when no such file lies in the folders.
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
// -1 with ERROR_RESOURCE_NAME_NOT_FOUND for a template the library does not have.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
HWND SetFocus(HWND window);
HWND GetDesktopWindow();
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Through ui::MessageBox (MB_* flags and ID* results of ui/message_box.h).
int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);
}

namespace winsys {
// From now on SetupDiSelectOEMDrv asks for the driver's folder with the folder dialog of platform/ui.
void AskOemFolderThroughDialogs();
// The Windows path of the resource library LoadLibraryA would load; empty when there is none.
std::string ResourceLibraryPath(const std::string& fileName);
}
