#include "Unit1.h"

#include <QMetaObject>

#include "formkit/file_routines.h"
#include "ui/message_box.h"
#include "win32/files.h"
#include "win32/shell.h"

namespace ocxreg {
namespace {

constexpr const char* kControl = "vcf132.ocx";
constexpr const char* kCannotRegister = "Cannot Register";

// Results above 32 mean the program started.
bool Started(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result) > 32; }

}  // namespace

void RegisterControl(QWidget* owner) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  bool started = false;
  if (length > 0 && length < MAX_PATH) {
    for (const char* program : {"\\regsvr.exe", "\\regsvr32.exe"}) {
      const std::string path = std::string(system) + program;
      if (!formkit::FileExists(path)) continue;
      started = Started(ShellExecuteA(nullptr, "open", path.c_str(), kControl, nullptr, SW_SHOW));
      break;
    }
  }
  // Also when the program was there but could not start: the control is not registered either way.
  if (!started) ui::MessageBox(owner, kCannotRegister, kCannotRegister, MB_OK | MB_ICONWARNING);
}

TForm1::TForm1(QWidget* parent) : formkit::Form(parent) {
  setObjectName("Form1");
  setWindowTitle("Form1");
  resize(123, 34);
  RegisterControl(this);
}

// Closed from the event loop right after this paint, so the paint ends on a window still there.
void TForm1::FormPaint(QObject* /*Sender*/) {
  QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
}

void TForm1::paintEvent(QPaintEvent* event) {
  formkit::Form::paintEvent(event);
  FormPaint(this);
}

}  // namespace ocxreg
