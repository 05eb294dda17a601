/*
 * Keeps one Uvo session for the process, built by the first call that needs the form and reused by
 * later inputs. UvoWorkPath takes its folder from that form's AppDir, so calling it also starts
 * the session. ShowRecord works on the form it is given.
 */
#include "uvo_form.h"

#include <QDir>
#include <QPushButton>
#include <memory>

#include "formkit/vcl_convert.h"
#include "support/drive_tree.h"
#include "testing/temp_machine.h"
#include "testing/ui_test.h"
#include "ui/dialog_script.h"
#include "uvo_program.h"

namespace fuzz {
namespace {

struct UvoSession {
  UvoSession() {
    RemoveAtExit(machine.folder());
    suite::TestApplication();
    // Dialog handling is set before the forms are created and shown, so a dialog raised during
    // their start is already covered.
    ui::SetDialogFailureHandler([](const std::string&) {});
    ui::SetDialogsScriptedOnly(true);
    const auto work = machine.driveC() / "work";
    std::filesystem::create_directories(work);
    // Uvo takes its working folder from the current one at start; libFuzzer's paths may be relative.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(work.string()));
    forms = uvo::CreateForms({});
    forms.form1->Show();
    QDir::setCurrent(previous);
  }
  suite::TempMachine machine{"UVO"};
  win32::MachineScope scope{machine.machine()};
  ui::DialogScript dialogs;
  uvo::UvoForms forms;
};

UvoSession& Session() {
  static auto* session = new UvoSession;  // lives as long as the process
  return *session;
}

}  // namespace

TForm1& UvoForm() { return *Session().forms.form1; }

QString UvoWorkPath(const char* name) { return UvoForm().AppDir + QString::fromUtf8(name); }

void ShowRecord(TForm1& form, bool downloadRun) {
  try {
    form.SpeedButton7Click(downloadRun ? static_cast<QObject*>(form.Button4) : nullptr);
  } catch (const formkit::EConvertError&) {
  }
  // Runs even after a conversion error, on whatever Fill Chart had done by then.
  form.SpeedButton5Click();
}

}  // namespace fuzz
