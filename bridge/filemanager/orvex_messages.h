// Message boxes and modal dialogs of Orvex: through the ui layer, and into the test record.
#pragma once

#include <QDialog>
#include <string_view>

class QWidget;

namespace orvex {

// The caption of Orvex's message boxes: the program's name.
constexpr const char* kAppName = "Orvex";

// A message box with Win32-style MB_* flags; the button chosen (IDOK, IDYES, ...).
int OrvexMessageBox(QWidget* parent, std::string_view text, unsigned flags);
// Runs `dialog` modally; its result.
int RunOrvexDialog(QDialog& dialog);

}  // namespace orvex
