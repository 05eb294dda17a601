// The Settings dialog: the suspend rule, the cable and the four view filters. It shows the cable
// by its number, so the entry of the bound cable is selected however the list is made up.
#pragma once

#include <QDialog>
#include <vector>

#include "win32/types.h"

namespace orvex {

struct SettingsValues {
  LONG SystemSuspend = 0;
  LONG ReadOnly = 1;
  LONG Hidden = 1;
  LONG Archive = 1;
  LONG System = 1;
};

class SettingsDialog : public QDialog {
 public:
  static constexpr UINT IDD = 145;
  static constexpr UINT IDC_SUSPEND = 1015;
  static constexpr UINT IDC_CABLE = 1024;
  static constexpr UINT IDC_HIDDEN = 1026;
  static constexpr UINT IDC_ARCHIVE = 1027;
  static constexpr UINT IDC_SYSTEM = 1028;
  static constexpr UINT IDC_READ_ONLY = 1029;

  // `cables` are the numbers of the plugged cables, in the order listed; `boundCable` the number of
  // the cable bound now (0: none).
  SettingsDialog(const SettingsValues& values, std::vector<int> cables, int boundCable, QWidget* parent = nullptr);

  // After OK: the values shown, and the number of the chosen cable (0: none chosen).
  const SettingsValues& Values() const { return values_; }
  int ChosenCable() const { return chosenCable_; }

  void accept() override;

 private:
  SettingsValues values_;
  std::vector<int> cables_;
  int chosenCable_ = 0;
};

}  // namespace orvex
