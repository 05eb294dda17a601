/*
 * Shows a message box or dialog modally and brackets it with two test records, "shown" before the
 * call and "answer" with the numeric result after it.
 */
#include "orvex_messages.h"

#include <string>

#include "test_record.h"
#include "ui/message_box.h"
#include "ui/modal.h"

namespace orvex {

int OrvexMessageBox(QWidget* parent, std::string_view text, unsigned flags) {
  // Written first because the modal call returns only once the box is answered.
  TestRecord::Write("shown", std::string("message box \"") + kAppName + "\": " + std::string(text));
  const int answer = ui::MessageBox(parent, text, kAppName, flags);
  TestRecord::Write("answer", std::to_string(answer));
  return answer;
}

int RunOrvexDialog(QDialog& dialog) {
  TestRecord::Write("shown", "dialog " + dialog.objectName().toStdString() + " \"" +
                                 dialog.windowTitle().toStdString() + "\"");
  const int answer = ui::RunModal(dialog);
  TestRecord::Write("answer", std::to_string(answer));
  return answer;
}

}  // namespace orvex
