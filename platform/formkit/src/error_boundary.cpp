/*
 * Turns exceptions into error boxes so they do not escape into the event loop. RunGuarded reports
 * whether its body finished, and RunProgram builds the exit code on that.
 */
#include "formkit/error_boundary.h"

#include <QGuiApplication>
#include <exception>

#include "ui/dialog_script.h"
#include "ui/message_box.h"

namespace formkit {

void ShowException(QWidget* parent, const std::string& text) {
  ui::MessageBox(parent, text, QGuiApplication::applicationDisplayName().toStdString(), MB_OK | MB_ICONERROR);
}

bool RunGuarded(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const ui::UnscriptedDialog&) {
    // Passed on without a box, so callers of RunGuarded must expect this one type.
    throw;
  } catch (const std::exception& error) {
    ShowException(parent, error.what());
  } catch (...) {
    ShowException(parent, "Unknown error.");
  }
  return false;
}

int RunProgram(const std::function<int()>& body) {
  int exitCode = 1;
  const bool ran = RunGuarded(nullptr, [&] { exitCode = body(); });
  // A body that threw gives 1 after its error was shown.
  return ran ? exitCode : 1;
}

}  // namespace formkit
