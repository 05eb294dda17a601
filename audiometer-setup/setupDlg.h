// The main dialog (template 102): a picture that fills it, and the wizard, started once after its
// first paint: destination, start-menu group, copying. The program ends when it closes.
#pragma once

#include <string>

#include "formkit/mfc_dialog.h"

namespace audiometer_setup {

class CSetupDlg : public formkit::CDialog {
 public:
  static constexpr UINT IDD = 102;
  static constexpr UINT IDC_PICTURE = 1000;

  explicit CSetupDlg(QWidget* parent = nullptr);

  std::string m_strInstallDir;
  std::string m_strGroup;
  int m_nStep = 0;  // 2 after OnInitDialog, 0 once the wizard has run

 protected:
  BOOL OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnPaint();
  // The three wizard steps, run from a queued call so that no dialog runs inside a paint.
  void RunWizard();
};

}  // namespace audiometer_setup
