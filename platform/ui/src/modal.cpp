// Modal forms: the script's callback in tests, the form's own loop in a session.
#include "ui/modal.h"

#include <QDialog>

#include "interception.h"
#include "ui/dialog_script.h"
#include "ui/message_box.h"

namespace ui {

int RunModal(QWidget& form, const std::function<int()>& runInSession) {
  ShownDialog shown;
  shown.kind = DialogKind::Modal;
  shown.caption = form.windowTitle().toStdString();
  shown.formName = form.objectName().toStdString();
  if (auto answer = detail::Intercept(shown)) {
    if (!answer->modal) return IDCANCEL;
    // Shown while the script answers, so what a form does when it appears has happened.
    const bool wasVisible = form.isVisible();
    if (!wasVisible) form.show();
    const int result = answer->modal(form);
    if (!wasVisible) form.hide();
    return result;
  }
  return runInSession();
}

int RunModal(QDialog& dialog) {
  return RunModal(dialog, [&dialog] { return dialog.exec(); });
}

}  // namespace ui
