/*
 * Shows the parent folder and an editable name, and closes with OK only once the name passes two
 * checks. The constructor completes the folder path and fills in the proposal; accept reads the
 * edit, refuses with a message or stores the name and closes.
 */
#include "dialogs/new_folder_dialog.h"

#include <QPushButton>

#include "dialogs/dialog_controls.h"
#include "formkit/controls.h"
#include "formkit/edit.h"
#include "orvex_messages.h"
#include "orvex_resources.h"
#include "ui/message_box.h"

namespace orvex {
namespace {

constexpr QSize kDialogSize(380, 120);

bool EndsWith(const std::string& text, std::string_view end) {
  // The length is compared first, since the subtraction would wrap round for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string NewFolderDialog::ForbiddenCharactersText() {
  std::string text = LoadString(IDS_BAD_NAME_CHARACTERS) + "\n";
  const std::string_view forbidden(kForbidden);
  for (std::size_t i = 0; i < forbidden.size(); ++i) {
    text += forbidden[i];
    // Puts a space between the characters but none after the last.
    if (i + 1 < forbidden.size()) text += ' ';
  }
  return text;
}

NewFolderDialog::NewFolderDialog(std::string folder, std::string proposal, NameTaken nameTaken, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), name_(std::move(proposal)), nameTaken_(std::move(nameTaken)) {
  setObjectName("NewFolderDialog");
  setWindowTitle("New Folder");
  setFixedSize(kDialogSize);
  if (!EndsWith(folder_, ":\\")) folder_ += "\\";

  auto* folderText = MakeNumbered<formkit::Label>(this, IDC_FOLDER, QRect(12, 10, 356, 18));
  folderText->setText(QString::fromStdString(folder_));
  auto* edit = MakeNumbered<formkit::Edit>(this, IDC_NAME, QRect(12, 36, 356, 24));
  edit->setText(QString::fromStdString(name_));
  auto* ok = MakeNumbered<QPushButton>(this, IDC_OK, QRect(196, 80, 80, 26), QString("OK"));
  auto* cancel = MakeNumbered<QPushButton>(this, IDC_CANCEL, QRect(288, 80, 80, 26), QString("Cancel"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  edit->setFocus();
}

// Overrides QDialog's accept, so the checks cannot be passed by by another call to accept. Each
// refusal returns without closing, and the typed text stays in the edit.
void NewFolderDialog::accept() {
  const std::string name = Numbered<formkit::Edit>(*this, IDC_NAME)->text().toStdString();
  if (name.find_first_of(kForbidden) != std::string::npos) {
    OrvexMessageBox(this, ForbiddenCharactersText(), MB_OK | MB_ICONERROR);
    return;
  }
  // An empty function means no check for taken names.
  if (nameTaken_ && nameTaken_(name)) {
    OrvexMessageBox(this, LoadString(IDS_NAME_EXISTS), MB_OK | MB_ICONERROR);
    return;
  }
  // Stored only on success: after Cancel, Name() still returns the proposal, so the caller must
  // look at the dialog's result first.
  name_ = name;
  QDialog::accept();
}

}  // namespace orvex
