// The start-menu group dialog (template 144): the group the program's entry goes into. Continue
// makes the group folder; Cancel ends the setup.
#pragma once

#include <string>

#include "formkit/mfc_dialog.h"

namespace audiometer_setup {

class CGroupDlg : public formkit::CDialog {
 public:
  static constexpr UINT IDD = 144;
  static constexpr UINT IDC_GROUP = 1009;
  static constexpr const char* kDefaultGroup = "Uvo Program";

  explicit CGroupDlg(QWidget* parent = nullptr);

  std::string m_strGroup;
  bool m_bCancelled = false;
  bool m_bDone = false;

 protected:
  void DoDataExchange(formkit::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
};

}  // namespace audiometer_setup
