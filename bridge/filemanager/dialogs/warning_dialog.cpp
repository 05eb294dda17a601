/*
 * Fills a list once, in the constructor, from the paths the failure list kept, and adds a line for
 * the failures it only counted. The first showing beeps and measures the lines, and each later
 * paint measures them again, so the reported width follows the list's present font and texts.
 */
#include "dialogs/warning_dialog.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "dialogs/dialog_controls.h"
#include "failed_files.h"
#include "formkit/controls.h"
#include "formkit/message_beep.h"
#include "ui/message_box.h"

namespace orvex {
namespace {

constexpr QSize kDialogSize(420, 260);

std::string BeyondTheListLine(std::uint32_t more) {
  return more == 1 ? "(1 more file could not be copied)"
                   : "(" + std::to_string(more) + " more files could not be copied)";
}

}  // namespace

WarningDialog::WarningDialog(const FailedFileList& failed, QWidget* parent) : QDialog(parent) {
  setObjectName("WarningDialog");
  setWindowTitle("Warning");
  setFixedSize(kDialogSize);
  formkit::MakeControl<formkit::Label>(this, "caption", QString("Can't copy following files:"))
      ->setGeometry(12, 10, 396, 18);
  files_ = MakeNumbered<QListWidget>(this, IDC_FILES, QRect(12, 32, 396, 180));
  files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  files_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  files_->setWordWrap(false);
  for (const std::string& path : failed.Paths()) files_->addItem(QString::fromStdString(path));
  // Count() can exceed the number of kept paths. With 120 failures and 100 paths the last line
  // reads "(20 more files could not be copied)"; with equal numbers no line is added.
  if (failed.Count() > failed.Paths().size())
    files_->addItem(QString::fromStdString(BeyondTheListLine(failed.Count() - std::uint32_t(failed.Paths().size()))));
  auto* ok = MakeNumbered<QPushButton>(this, IDC_OK, QRect(170, 222, 80, 26), QString("OK"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
}

void WarningDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog that is hidden and shown again gets this event again; the flag keeps the beep to the
  // first time.
  if (opened_) return;
  opened_ = true;
  formkit::MessageBeep(MB_OK);
  UpdateHorizontalExtent();
}

void WarningDialog::paintEvent(QPaintEvent* event) {
  UpdateHorizontalExtent();
  QDialog::paintEvent(event);
}

void WarningDialog::UpdateHorizontalExtent() {
  const QFontMetrics metrics(files_->font());
  // An empty list gives a width of 0.
  int widest = 0;
  for (int row = 0; row < files_->count(); ++row)
    widest = std::max(widest, metrics.horizontalAdvance(files_->item(row)->text()));
  extent_ = widest;
}

}  // namespace orvex
