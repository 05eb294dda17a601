// Scripted dialogs for tests. While a DialogScript lives, every dialog that goes through this layer
// takes the next scripted answer instead of showing, and is recorded. A dialog nobody scripted, or
// one of another kind than the next answer, fails the test at once through the failure handler and
// is answered as if cancelled, so a test never hangs on a dialog.
#pragma once

#include <QPoint>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "ui/file_dialogs.h"
#include "ui/message_box.h"

namespace ui {

enum class DialogKind { MessageBox, Open, Save, Folder, PrinterSetup, Modal };

// "message box", "open dialog", ...
const char* DialogKindName(DialogKind kind);

// What a dialog showed.
struct ShownDialog {
  DialogKind kind = DialogKind::MessageBox;
  std::string caption;  // box caption, dialog title, form title
  std::string text;     // message text
  std::vector<int> buttons;
  Icon icon = Icon::None;
  std::optional<QPoint> position;
  FileDialogOptions file;  // open, save and folder dialogs
  std::string formName;    // modal forms: the form's objectName

  // "message box "Uvo": Do you want to save?" and the like, for failure messages.
  std::string describe() const;
};

// Thrown for a dialog that nobody scripted when no failure handler is installed. It is no
// std::exception, so the forms' error boundary lets it through.
struct UnscriptedDialog {
  std::string message;
};

// Called with a message when a scripted test meets a dialog it did not expect; the dialog is then
// answered as if cancelled. The test library installs one that fails the running test.
using DialogFailureHandler = std::function<void(const std::string& message)>;
void SetDialogFailureHandler(DialogFailureHandler handler);
// Reports `message` through the failure handler, or throws UnscriptedDialog when none is installed.
void ReportDialogFailure(const std::string& message);

// Makes the layer refuse dialogs even without a script (a test process): any dialog then fails
// through the failure handler.
void SetDialogsScriptedOnly(bool scriptedOnly);

class DialogScript {
 public:
  using ModalAnswer = std::function<int(QWidget& form)>;

  DialogScript();
  // Reports answers that were never used.
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  // Answers, in the order the dialogs will appear.
  DialogScript& answerMessage(int button);
  DialogScript& answerOpen(std::optional<std::string> windowsPath);
  DialogScript& answerSave(std::optional<std::string> windowsPath);
  DialogScript& answerFolder(std::optional<std::string> windowsPath);
  // A confirmed answer with `pdfFile` (a host path) also chooses printing into that PDF file, as the
  // user does with the dialog's print-to-file choice.
  DialogScript& answerPrinterSetup(bool confirmed, std::optional<std::string> pdfFile = std::nullopt);
  // The callback gets the shown form, pokes its controls and returns the modal result.
  DialogScript& answerModal(ModalAnswer answer);
  template <class Form>
  DialogScript& answerModal(std::function<int(Form&)> answer);

  // Every dialog shown while this script was active, oldest first.
  const std::vector<ShownDialog>& shown() const { return shown_; }
  std::size_t pending() const { return answers_.size(); }

  struct Answer {
    DialogKind kind = DialogKind::MessageBox;
    int button = 0;  // message boxes: the button chosen
    std::optional<std::string> path;
    bool confirmed = false;
    ModalAnswer modal;
  };

 private:
  friend struct ScriptAccess;
  DialogScript& add(Answer answer);
  DialogScript* previous_;
  std::deque<Answer> answers_;
  std::vector<ShownDialog> shown_;
};

template <class Form>
DialogScript& DialogScript::answerModal(std::function<int(Form&)> answer) {
  return answerModal([answer = std::move(answer)](QWidget& form) -> int {
    auto* typed = dynamic_cast<Form*>(&form);
    if (!typed) {
      ReportDialogFailure("scripted modal form \"" + form.objectName().toStdString() + "\" is not a " +
                          typeid(Form).name());
      return IDCANCEL;
    }
    return answer(*typed);
  });
}

}  // namespace ui
