// The destination dialog (template 133): where the program goes. Its button 1005 makes the folder
// and moves the wizard on; "E&xit Setup", Esc and the close box ask before leaving. Enter works as
// the install button.
#pragma once

#include <string>

#include "formkit/mfc_dialog.h"

namespace audiometer_setup {

class CDestinationDlg : public formkit::CDialog {
 public:
  static constexpr UINT IDD = 133;
  static constexpr UINT IDC_INSTALL = 1005;
  static constexpr UINT IDC_FOLDER = 1009;
  static constexpr const char* kDefaultFolder = "C:\\Windows\\Desktop\\Kestra Mk1 Tymp";

  explicit CDestinationDlg(QWidget* parent = nullptr);

  std::string m_strInstallDir;
  bool m_bInstall = false;
  bool m_bExit = false;

  void OnInstallButton();

 protected:
  void DoDataExchange(formkit::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
};

}  // namespace audiometer_setup
