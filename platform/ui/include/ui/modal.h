// Modal forms and dialogs. In a session they run their own event loop; in a test the dialog script
// answers them with a callback that gets the form (ui/dialog_script.h).
#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace ui {

// Runs `dialog` modally (QDialog::exec in a session) and returns its result.
int RunModal(QDialog& dialog);

// Runs a form that is not a QDialog: `runInSession` shows it and returns its modal result.
int RunModal(QWidget& form, const std::function<int()>& runInSession);

}  // namespace ui
