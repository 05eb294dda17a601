/*
 * Builds two small fixed-size notices, each with one centred label and no buttons. The locking
 * text is set once from a string resource, while the other label starts empty and is filled
 * through SetText.
 */
#include "dialogs/notice_dialogs.h"

#include "dialogs/dialog_controls.h"
#include "formkit/controls.h"
#include "orvex_resources.h"

namespace orvex {

LockingDialog::LockingDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("LockingDialog");
  setWindowTitle("Locking");
  setFixedSize(300, 70);
  auto* text = MakeNumbered<formkit::Label>(this, IDC_TEXT, QRect(12, 24, 276, 20));
  text->setAlignment(Qt::AlignCenter);
  text->setText(QString::fromStdString(LoadString(IDS_REMOTE_OPERATING)));
}

InfoDialog::InfoDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("InfoDialog");
  setWindowTitle(QString::fromStdString(LoadString(IDS_COPYING)));
  setFixedSize(320, 80);
  auto* text = MakeNumbered<formkit::Label>(this, IDC_TEXT, QRect(12, 20, 296, 40));
  text->setAlignment(Qt::AlignCenter);
  // Long texts must wrap, as neither the label nor the dialog grows with them.
  text->setWordWrap(true);
}

void InfoDialog::SetText(const std::string& text) {
  Numbered<formkit::Label>(*this, IDC_TEXT)->setText(QString::fromStdString(text));
}

}  // namespace orvex
