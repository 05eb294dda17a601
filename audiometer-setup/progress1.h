// The copying dialog (template 143): Setup copies the program and its run-time files, makes the
// start-menu entry and leaves the install folder in "uvopath.doc"; Cancel ends the setup.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formkit/mfc_dialog.h"

namespace audiometer_setup {

class CCopyFilesDlg : public formkit::CDialog {
 public:
  static constexpr UINT IDD = 143;
  static constexpr UINT IDC_SETUP = 3;
  static constexpr UINT IDC_PROGRESS = 1012;
  static constexpr UINT IDC_STATUS = 1013;

  explicit CCopyFilesDlg(QWidget* parent = nullptr);

  std::string m_strInstallDir;
  std::string m_strGroup;
  std::string m_strStatus;
  bool m_bOpen = true;
  formkit::CProgressCtrl* m_progress;

  // Runs with each status text as it is shown; tests follow the copying with it.
  std::function<void(const std::string&)> statusShown;

  // The copying, on the user-interface thread from start to end.
  void OnSetupButton();

 protected:
  void DoDataExchange(formkit::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

 private:
  void ShowStatus(std::string text);
  // Copies one file; a failure joins `failures`.
  void Copy(const std::string& file, const std::string& source, const std::string& destination, bool keepExisting,
            std::vector<std::string>& failures);
  // "can not copy the file": the folders the copying needs cannot be named; nothing is copied.
  void Stop();
};

}  // namespace audiometer_setup
