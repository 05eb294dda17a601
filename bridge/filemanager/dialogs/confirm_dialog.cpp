/*
 * Asks a question about one file and ends with the number of the button pressed as the dialog's
 * result. The constructor builds the question from its kind and makes the buttons from a table, so
 * each button's number, text and answer stay together. Newer also leaves a mark in the shared
 * operation state, which the dialog holds by reference and which must outlive it.
 */
#include "dialogs/confirm_dialog.h"

#include <QPushButton>

#include "dialogs/dialog_controls.h"
#include "formkit/controls.h"
#include "operation_state.h"
#include "orvex_resources.h"

namespace orvex {
namespace {

constexpr QSize kDialogSize(440, 130);
constexpr QRect kQuestion(12, 10, 416, 64);
constexpr int kButtonTop = 90, kButtonWidth = 76, kButtonHeight = 26, kButtonGap = 8;

}  // namespace

std::string ConfirmDialog::QuestionText(UINT kind, const std::string& fileName) {
  switch (kind) {
    case IDS_DELETE_READ_ONLY: return LoadString(IDS_DELETE_READ_ONLY) + fileName + "\"?";
    // Here the string follows the name, so the opening quote is added in code; for a read-only
    // file the name follows the string and the closing quote is added.
    case IDS_DELETE_SYSTEM: return "\"" + fileName + LoadString(IDS_DELETE_SYSTEM);
    case IDS_REPLACE_FILE: {
      // The name goes in as it stands: it never becomes part of a format.
      std::string text = LoadString(IDS_REPLACE_FILE);
      const auto slot = text.find("%s");
      // Replaces the two characters of the placeholder: "a %s b" with x.txt becomes "a x.txt b".
      return text.replace(slot, 2, fileName);
    }
    default: return fileName;
  }
}

ConfirmDialog::ConfirmDialog(UINT kind, std::string fileName, OperationState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
  setObjectName("ConfirmDialog");
  setWindowTitle("Confirm");
  setFixedSize(kDialogSize);

  auto* question = MakeNumbered<formkit::Label>(this, IDC_QUESTION, kQuestion);
  question->setWordWrap(true);
  question->setText(QString::fromStdString(QuestionText(kind, fileName)));

  struct Button {
    UINT id;
    const char* text;
    int answer;
  };
  const Button buttons[] = {{IDC_YES, "&Yes", kYes},
                            {IDC_YES_TO_ALL, "Yes to &all", kYesToAll},
                            {IDC_NO, "&No", kNo},
                            {IDC_NEWER, "N&ewer", kNewer},
                            {IDC_CANCEL_ALL, "Cancel", kCancel}};
  // The buttons start at 12, 96, 180, 264 and 348, so the last ends at 424 within the width of
  // 440.
  int left = 12;
  for (const Button& button : buttons) {
    auto* push = MakeNumbered<QPushButton>(this, button.id, QRect(left, kButtonTop, kButtonWidth, kButtonHeight),
                                           QString(button.text));
    left += kButtonWidth + kButtonGap;
    // Copied by value, because the click comes after the loop and its table are gone.
    const int answer = button.answer;
    QObject::connect(push, &QPushButton::clicked, this, [this, answer] {
      // Set before the dialog ends, so the mode is already on when the caller gets the answer.
      if (answer == kNewer) state_.NewerMode = 1;
      done(answer);
    });
  }
  Numbered<QPushButton>(*this, IDC_YES)->setDefault(true);
  // Hidden but still in its slot, so Cancel keeps its place and a gap shows for the delete
  // questions.
  Numbered<QPushButton>(*this, IDC_NEWER)->setVisible(kind == IDS_REPLACE_FILE);
}

}  // namespace orvex
