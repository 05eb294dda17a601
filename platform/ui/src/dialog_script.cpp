// The active dialog script and the decision every dialog takes before it shows.
#include "ui/dialog_script.h"

#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "interception.h"

namespace ui {
namespace {

// The mutex guards the three fields below it. `active` is the innermost live script, and
// `scriptedOnly` matters only while there is none.
struct ScriptState {
  std::mutex mutex;
  DialogScript* active = nullptr;
  DialogFailureHandler failureHandler;
  bool scriptedOnly = false;
};

ScriptState& state() {
  static auto* s = new ScriptState;  // never destroyed: dialogs may come late in a process's life
  return *s;
}

// No screen, or no application to show a dialog with: nobody could answer it.
bool headless() {
  // The cast also gives null for a missing application or a plain QCoreApplication, neither of
  // which can show widgets.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Only a message box needs a value filled in. For the other kinds the untouched fields already
// read as cancelled: no path, not confirmed, no callback.
DialogScript::Answer cancelAnswer(const ShownDialog& shown) {
  DialogScript::Answer answer;
  answer.kind = shown.kind;
  if (shown.kind == DialogKind::MessageBox) answer.button = detail::CancelButton(shown.buttons);
  return answer;
}

}  // namespace

// The script's private parts, for the interception below.
struct ScriptAccess {
  static std::deque<DialogScript::Answer>& answers(DialogScript& script) { return script.answers_; }
  static std::vector<ShownDialog>& shown(DialogScript& script) { return script.shown_; }
};

const char* DialogKindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::MessageBox: return "message box";
    case DialogKind::Open: return "open dialog";
    case DialogKind::Save: return "save dialog";
    case DialogKind::Folder: return "folder dialog";
    case DialogKind::PrinterSetup: return "printer set-up dialog";
    case DialogKind::Modal: return "modal form";
  }
  return "dialog";
}

// Builds the wording used in failure messages, such as: message box "Rescive Report": Checksum
// Failure. The caption is quoted even when empty, while an empty form name or text is left out.
std::string ShownDialog::describe() const {
  std::string out = DialogKindName(kind);
  if (!formName.empty()) out += " " + formName;
  out += " " + quoted(caption);
  if (!text.empty()) out += ": " + text;
  return out;
}

void SetDialogFailureHandler(DialogFailureHandler handler) {
  std::lock_guard lock(state().mutex);
  state().failureHandler = std::move(handler);
}

void SetDialogsScriptedOnly(bool scriptedOnly) {
  std::lock_guard lock(state().mutex);
  state().scriptedOnly = scriptedOnly;
}

// The handler is copied and called with the mutex released, because the mutex is not recursive and
// a handler that used a script or a setter here would deadlock. Without a handler the exception
// passes through the dialog call to its caller.
void ReportDialogFailure(const std::string& message) {
  DialogFailureHandler handler;
  {
    std::lock_guard lock(state().mutex);
    handler = state().failureHandler;
  }
  if (!handler) throw UnscriptedDialog{message};
  handler(message);
}

// Nested scripts stack up: the new one hides the outer one, whose answers stay untouched until
// this one ends. Scripts must therefore end in reverse order of their creation.
DialogScript::DialogScript() {
  std::lock_guard lock(state().mutex);
  previous_ = state().active;
  state().active = this;
}

DialogScript::~DialogScript() {
  std::string unused;
  DialogFailureHandler handler;
  {
    std::lock_guard lock(state().mutex);
    state().active = previous_;
    handler = state().failureHandler;
    for (const Answer& answer : answers_)
      unused += std::string(unused.empty() ? "" : ", ") + DialogKindName(answer.kind);
  }
  if (unused.empty()) return;
  const std::string message = "scripted answers never used: " + unused;
  // A destructor must not throw, so a missing handler ends the process here, where
  // ReportDialogFailure would throw.
  if (handler) {
    handler(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
  }
}

DialogScript& DialogScript::add(Answer answer) {
  std::lock_guard lock(state().mutex);
  answers_.push_back(std::move(answer));
  return *this;
}

// The values follow the order of Answer's fields: kind, button, path, confirmed, modal callback.
// Each helper fills in only what its kind reads.
DialogScript& DialogScript::answerMessage(int button) { return add({DialogKind::MessageBox, button, {}, false, {}}); }

DialogScript& DialogScript::answerOpen(std::optional<std::string> path) {
  return add({DialogKind::Open, 0, std::move(path), false, {}});
}

DialogScript& DialogScript::answerSave(std::optional<std::string> path) {
  return add({DialogKind::Save, 0, std::move(path), false, {}});
}

DialogScript& DialogScript::answerFolder(std::optional<std::string> path) {
  return add({DialogKind::Folder, 0, std::move(path), false, {}});
}

DialogScript& DialogScript::answerPrinterSetup(bool confirmed, std::optional<std::string> pdfFile) {
  return add({DialogKind::PrinterSetup, 0, std::move(pdfFile), confirmed, {}});
}

DialogScript& DialogScript::answerModal(ModalAnswer answer) {
  return add({DialogKind::Modal, 0, {}, false, std::move(answer)});
}

namespace detail {

int CancelButton(const std::vector<int>& buttons) {
  // The order of this list decides, not the order on the box: Abort, Retry, Ignore gives Abort,
  // and Yes, No gives No.
  for (int preferred : {IDCANCEL, IDNO, IDABORT})
    if (std::find(buttons.begin(), buttons.end(), preferred) != buttons.end()) return preferred;
  return buttons.empty() ? IDCANCEL : buttons.front();
}

std::optional<DialogScript::Answer> Intercept(const ShownDialog& shown) {
  std::string failure;
  std::optional<DialogScript::Answer> answer;
  {
    std::lock_guard lock(state().mutex);
    DialogScript* script = state().active;
    if (!script) {
      // Checked before headless(), so a test on an offscreen platform gets a reported failure
      // instead of a quiet cancel.
      if (state().scriptedOnly) {
        failure = "unscripted " + shown.describe();
      } else if (headless()) {
        // Nobody can see or answer it: say what it was and go on as if cancelled.
        std::fprintf(stderr, "unanswered %s\n", shown.describe().c_str());
        return cancelAnswer(shown);
      } else {
        return std::nullopt;
      }
    } else {
      // Recorded before any check, so an unscripted or mismatched dialog is in the script's list
      // too.
      ScriptAccess::shown(*script).push_back(shown);
      auto& answers = ScriptAccess::answers(*script);
      if (answers.empty()) {
        failure = "unscripted " + shown.describe();
      } else if (answers.front().kind != shown.kind) {
        failure = std::string("expected a ") + DialogKindName(answers.front().kind) + " but got " +
                  shown.describe();
        answers.pop_front();  // out of step: one failure, not one more at the script's end
      } else {
        answer = std::move(answers.front());
        answers.pop_front();
        // The answer must name a button the box has: Yes for an OK/Cancel box is used up, dropped
        // and reported, and the caller gets Cancel.
        if (shown.kind == DialogKind::MessageBox &&
            std::find(shown.buttons.begin(), shown.buttons.end(), answer->button) == shown.buttons.end()) {
          failure = "scripted answer \"" + ButtonText(answer->button) + "\" is no button of " + shown.describe();
          answer.reset();
        }
      }
    }
  }
  if (answer) return answer;
  // Reached with `failure` set and the lock released, which matters since ReportDialogFailure
  // takes the same mutex. If that call returns, the dialog counts as cancelled.
  ReportDialogFailure(failure);
  return cancelAnswer(shown);
}

}  // namespace detail
}  // namespace ui
