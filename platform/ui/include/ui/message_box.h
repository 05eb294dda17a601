// Message boxes: the Win32-style call with MB_* flags and IDOK..IDNO results, and a general form with
// any list of buttons, an icon and an optional top-left position. Both go through the dialog script
// in tests (ui/dialog_script.h).
#pragma once

#include <QPoint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// Buttons.
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned MB_YESNOCANCEL = 0x00000003;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_RETRYCANCEL = 0x00000005;
constexpr unsigned MB_TYPEMASK = 0x0000000F;
// Icons.
constexpr unsigned MB_ICONHAND = 0x00000010;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr unsigned MB_ICONASTERISK = 0x00000040;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_ICONMASK = 0x000000F0;
// Default button.
constexpr unsigned MB_DEFBUTTON1 = 0x00000000;
constexpr unsigned MB_DEFBUTTON2 = 0x00000100;
constexpr unsigned MB_DEFBUTTON3 = 0x00000200;
constexpr unsigned MB_DEFMASK = 0x00000F00;
// Modality and placement: every box is application-modal here, so these only pass through.
constexpr unsigned MB_APPLMODAL = 0x00000000;
constexpr unsigned MB_SYSTEMMODAL = 0x00001000;
constexpr unsigned MB_TASKMODAL = 0x00002000;
constexpr unsigned MB_SETFOREGROUND = 0x00010000;
constexpr unsigned MB_TOPMOST = 0x00040000;

// Results: the button the user chose.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace ui {

// The "All" button of the form library's typed boxes, answered with 8.
constexpr int IDALL = 8;

enum class Icon { None, Error, Question, Warning, Information };

struct MessageBoxRequest {
  std::string caption;
  std::string text;
  Icon icon = Icon::None;
  std::vector<int> buttons{IDOK};  // in the order they appear, each an ID* value
  int defaultButton = 0;           // 0: the first button
  std::optional<QPoint> position;  // top-left corner on the screen; none: where the system puts it
};

// Shows the box modally and returns the chosen button. Escape and the close box answer Cancel when the
// box has it, else the only button of a one-button box.
int ShowMessageBox(QWidget* parent, const MessageBoxRequest& request);

// The Win32-style call: `flags` holds one MB_ button set, one MB_ICON* and one MB_DEFBUTTON*.
int MessageBox(QWidget* parent, std::string_view text, std::string_view caption, unsigned flags,
               std::optional<QPoint> position = std::nullopt);

// The request a Win32-style call stands for.
MessageBoxRequest RequestFromFlags(std::string_view text, std::string_view caption, unsigned flags);

// Text of a button ("OK", "Cancel", "Yes", ...).
std::string ButtonText(int button);

}  // namespace ui
