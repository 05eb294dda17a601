/*
 * Serves Win32 dialog calls with Qt widgets built from a fixed table of layouts. LoadLibraryA
 * hands out a number for a file it finds, and DialogBoxParamA demands an open number before it
 * builds the form, sends WM_INITDIALOG and runs it modally. Meanwhile the procedure calls back
 * into the functions below, which turn the window handle into a widget again and find controls by
 * object name. EndDialog stores the result that DialogBoxParamA returns once the modal run is
 * over. The table of open libraries is shared by the process and guarded by a mutex.
 */
#include "winsys/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <map>
#include <mutex>

#include "ui/file_dialogs.h"
#include "ui/message_box.h"
#include "ui/modal.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "winsys/setupapi.h"

namespace {

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr int kOkButton = 1;  // IDOK
constexpr int kDesktop = 0xDE5C;

struct Control {
  int id;
  enum { Combo, Check } kind;
  // Used for check boxes only; the constructor ignores it for a combo box.
  const char* text;
};

struct Template {
  const char* name;
  const char* title;
  const char* prompt;
  std::vector<Control> controls;
};

// Built on first use and not changed afterwards, so a pointer to an entry stays valid while a
// dialog runs.
const std::vector<Template>& Templates() {
  static const std::vector<Template> templates = {
      {"NETSELECT_DIALOG", "Select network adapter", "Choose the network adapter to use:",
       {{1002, Control::Combo, ""}}},
      {"RESTART_DIALOG", "Restart", "The cable's software has been removed.",
       {{105, Control::Check, "Restart the computer now"}}},
  };
  return templates;
}

// One running dialog: its form and the procedure that serves it.
class Win32Dialog : public QDialog {
 public:
  Win32Dialog(const Template& layout, DLGPROC procedure) : procedure_(procedure) {
    setObjectName(layout.name);
    setWindowTitle(layout.title);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(layout.prompt, this));
    for (const auto& control : layout.controls) {
      QWidget* widget = control.kind == Control::Combo ? static_cast<QWidget*>(new QComboBox(this))
                                                       : new QCheckBox(control.text, this);
      // The decimal object name is the link between a control and its number: Item() searches for
      // the same string, so 1002 is found as "1002".
      widget->setObjectName(QString::number(control.id));
      column->addWidget(widget);
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(kOkButton));
    column->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { command(kOkButton); });
  }

  // The procedure may call EndDialog during this call, so ended_ is tested only afterwards. An OK
  // click that does not end the dialog leaves the form open, while IDCANCEL has a fallback.
  void command(int id) {
    procedure_(handle(), WM_COMMAND, static_cast<WPARAM>(id), 0);
    if (!ended_ && id == IDCANCEL) end(IDCANCEL);
  }
  void end(INT_PTR result) {
    // Set before done(), so that a reject() arriving from here on goes to QDialog instead of
    // sending IDCANCEL again.
    ended_ = true;
    result_ = result;
    done(static_cast<int>(result));
  }
  // The cast to QWidget* comes first because Widget() casts the void* back to exactly that type;
  // with another pointer type the round trip would not be valid.
  HWND handle() { return static_cast<HWND>(static_cast<QWidget*>(this)); }
  // Hides QDialog::result() and keeps the full INT_PTR, which done() narrows to int.
  INT_PTR result() const { return ended_ ? result_ : IDCANCEL; }

 protected:
  void reject() override {
    if (!ended_) command(IDCANCEL);
    else QDialog::reject();
  }

 private:
  DLGPROC procedure_;
  bool ended_ = false;
  INT_PTR result_ = IDCANCEL;
};

QWidget* Widget(HWND window) { return static_cast<QWidget*>(window); }

Win32Dialog* DialogOf(HWND window) { return dynamic_cast<Win32Dialog*>(Widget(window)); }

QWidget* Item(HWND dialog, int id) {
  QWidget* form = Widget(dialog);
  return form ? form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

struct Libraries {
  std::mutex mutex;
  std::map<std::uintptr_t, std::string> open;
  std::uintptr_t next = 0x7000;
};

Libraries& OpenLibraries() {
  static Libraries libraries;
  return libraries;
}

}  // namespace

namespace winsys {

void AskOemFolderThroughDialogs() {
  SetOemFolderPrompt([] { return ui::BrowseForFolder(nullptr, "Install From Disk: the folder of the driver"); });
}

std::string ResourceLibraryPath(const std::string& fileName) {
  // Only a bare file name is accepted; a separator or colon would let the name lead out of the
  // searched folders.
  if (fileName.empty() || fileName.find_first_of("\\/:") != std::string::npos) return {};
  char windows[MAX_PATH] = {}, system[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  GetSystemDirectoryA(system, sizeof system);
  for (const std::string& folder : {win32::JoinPath(windows, "system32"), std::string(system), std::string(windows)}) {
    const std::string path = win32::JoinPath(folder, fileName);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A folder with the wanted name is passed over and the search goes on.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return path;
  }
  return {};
}

}  // namespace winsys

extern "C" {

HMODULE LoadLibraryA(LPCSTR fileName) {
  const std::string path = fileName ? winsys::ResourceLibraryPath(fileName) : std::string();
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto& libraries = OpenLibraries();
  std::lock_guard lock(libraries.mutex);
  // Handles count up from 0x7000 in steps of 4 (0x7000, 0x7004), so they are not null. Loading one
  // file twice gives two handles, each closed by its own FreeLibrary.
  const std::uintptr_t number = libraries.next;
  libraries.next += 4;
  libraries.open.emplace(number, fileName);
  return reinterpret_cast<HMODULE>(number);
}

BOOL FreeLibrary(HMODULE module) {
  auto& libraries = OpenLibraries();
  std::lock_guard lock(libraries.mutex);
  return libraries.open.erase(reinterpret_cast<std::uintptr_t>(module)) ? TRUE : FALSE;
}

// The lock is held only for the handle check: the procedure may call LoadLibraryA or FreeLibrary
// while the form runs, and the mutex is not recursive.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM param) {
  {
    auto& libraries = OpenLibraries();
    std::lock_guard lock(libraries.mutex);
    auto found = libraries.open.find(reinterpret_cast<std::uintptr_t>(instance));
    if (found == libraries.open.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
  }
  const Template* layout = nullptr;
  for (const auto& candidate : Templates())
    if (templateName && candidate.name == std::string(templateName)) layout = &candidate;
  if (!layout || !procedure) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  Win32Dialog dialog(*layout, procedure);
  procedure(dialog.handle(), WM_INITDIALOG, 0, param);
  ui::RunModal(dialog);
  return dialog.result();
}

BOOL EndDialog(HWND window, INT_PTR result) {
  Win32Dialog* dialog = DialogOf(window);
  if (!dialog) return FALSE;
  dialog->end(result);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) { return Item(dialog, id); }

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* combo = qobject_cast<QComboBox*>(Item(dialog, id));
  if (!combo) return 0;
  switch (message) {
    case CB_ADDSTRING:
      combo->addItem(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
      return combo->count() - 1;
    case CB_SETCURSEL:
      // An index of -1 passes this test and clears the selection; the value returned is then -1,
      // equal to CB_ERR.
      if (static_cast<int>(wParam) >= combo->count()) return CB_ERR;
      combo->setCurrentIndex(static_cast<int>(wParam));
      return static_cast<LRESULT>(wParam);
    case CB_GETCURSEL: return combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
    case CB_GETCOUNT: return combo->count();
    default: return 0;
  }
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  auto* box = qobject_cast<QCheckBox*>(Item(dialog, id));
  if (!box) return FALSE;
  // Values other than BST_CHECKED clear the box.
  box->setChecked(check == BST_CHECKED);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  auto* box = qobject_cast<QCheckBox*>(Item(dialog, id));
  return box && box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

HWND SetFocus(HWND window) {
  if (QWidget* widget = Widget(window)) widget->setFocus();
  return nullptr;
}

// A marker, not a widget pointer, so it must be compared before a handle is cast and used as a
// widget.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(kDesktop)); }

// Right and bottom lie one past the last pixel, as in Win32, so they are computed from the width
// and height: the fallback screen gives 1024 and 768, where QRect::right() would give 1023.
BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (!rect) return FALSE;
  QRect area;
  if (window == GetDesktopWindow()) {
    QScreen* screen = QGuiApplication::primaryScreen();
    area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  } else if (QWidget* widget = Widget(window)) {
    area = widget->frameGeometry();
  } else {
    return FALSE;
  }
  *rect = RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
  return TRUE;
}

// The stacking order is left alone whatever the flags say, and the desktop is refused.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  QWidget* widget = window == GetDesktopWindow() ? nullptr : Widget(window);
  if (!widget) return FALSE;
  widget->move(x, y);
  if (!(flags & SWP_NOSIZE)) widget->resize(cx, cy);
  return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return ui::MessageBox(nullptr, text ? text : "", caption ? caption : "", type);
}

}  // extern "C"
