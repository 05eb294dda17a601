/*
 * Builds a fixed-size form from its own copy of the caller's values and reads the controls back
 * only when OK is pressed. Each input is created under a control number and accept() finds it
 * again by that number, so the class keeps no pointers to its controls. Cancel goes to reject(),
 * which leaves the copied values and the chosen cable as they were.
 */
#include "dialogs/settings_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "dialogs/dialog_controls.h"
#include "formkit/controls.h"

namespace orvex {
namespace {

constexpr QSize kDialogSize(300, 212);

// Shows any nonzero value as checked, while Checked() gives back only 0 or 1: a value of 5 comes
// back as 1 after OK.
formkit::CheckBox* MakeCheck(QWidget* parent, UINT id, const QRect& geometry, const char* caption, LONG value) {
  auto* check = MakeNumbered<formkit::CheckBox>(parent, id, geometry, QString(caption));
  check->setChecked(value != 0);
  return check;
}

LONG Checked(const QDialog& dialog, UINT id) { return Numbered<formkit::CheckBox>(dialog, id)->isChecked() ? 1 : 0; }

}  // namespace

SettingsDialog::SettingsDialog(const SettingsValues& values, std::vector<int> cables, int boundCable, QWidget* parent)
    : QDialog(parent), values_(values), cables_(std::move(cables)) {
  setObjectName(QString::number(IDD));
  setWindowTitle("Settings");
  setFixedSize(kDialogSize);

  MakeCheck(this, IDC_SUSPEND, QRect(12, 12, 276, 20), "Allow system to suspend", values_.SystemSuspend);
  auto* cableLabel = new formkit::Label("Cable ID", this);
  cableLabel->setGeometry(12, 44, 80, 22);
  auto* cable = MakeNumbered<QComboBox>(this, IDC_CABLE, QRect(96, 42, 80, 24));
  // Reads the member, since the parameter has been moved from. Entries go in unsorted, so an index
  // of the box is also an index into cables_.
  for (int number : cables_) cable->addItem(QString::number(number));
  const auto bound = std::find(cables_.begin(), cables_.end(), boundCable);
  // With cables 4 and 7, a bound 7 selects index 1; a bound 9 is not found and gives -1, which
  // leaves the box without a selection.
  cable->setCurrentIndex(bound == cables_.end() ? -1 : static_cast<int>(bound - cables_.begin()));

  auto* group = new QGroupBox("View Attributes", this);
  group->setGeometry(12, 76, 276, 86);
  MakeCheck(group, IDC_READ_ONLY, QRect(12, 22, 120, 20), "Read-only", values_.ReadOnly);
  MakeCheck(group, IDC_HIDDEN, QRect(144, 22, 120, 20), "Hidden", values_.Hidden);
  MakeCheck(group, IDC_ARCHIVE, QRect(12, 54, 120, 20), "Archive", values_.Archive);
  MakeCheck(group, IDC_SYSTEM, QRect(144, 54, 120, 20), "System", values_.System);

  auto* ok = MakeNumbered<QPushButton>(this, IDC_OK, QRect(116, 174, 80, 26), QString("OK"));
  auto* cancel = MakeNumbered<QPushButton>(this, IDC_CANCEL, QRect(208, 174, 80, 26), QString("Cancel"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void SettingsDialog::accept() {
  // The values are stored before QDialog::accept(), because that call emits accepted() and ends a
  // modal run; whoever reacts to it already reads the new ones.
  values_.SystemSuspend = Checked(*this, IDC_SUSPEND);
  values_.ReadOnly = Checked(*this, IDC_READ_ONLY);
  values_.Hidden = Checked(*this, IDC_HIDDEN);
  values_.Archive = Checked(*this, IDC_ARCHIVE);
  values_.System = Checked(*this, IDC_SYSTEM);
  const int chosen = Numbered<QComboBox>(*this, IDC_CABLE)->currentIndex();
  chosenCable_ = chosen >= 0 && chosen < static_cast<int>(cables_.size()) ? cables_[chosen] : 0;
  QDialog::accept();
}

}  // namespace orvex
