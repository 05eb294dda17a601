/*
 * Asks for the start-menu group, checks the typed name and makes its folder before the dialog may
 * end with IDOK. The caller reads the outcome from m_strGroup and two flags: m_bDone is set once
 * the folder is there, m_bCancelled on Cancel. A refused name or a folder that cannot be made
 * leaves the dialog open for another try.
 */
#include "change1.h"

#include "formkit/edit.h"
#include "install_folders.h"
#include "setup_messages.h"

namespace audiometer_setup {

CGroupDlg::CGroupDlg(QWidget* parent) : CDialog(IDD, parent) {
  setObjectName("CGroupDlg");
  setWindowTitle("Kestra Typm.");
  SetTemplateSize(250, 86);
  AddControl<formkit::Label>(formkit::IDC_STATIC, QRect(7, 7, 180, 20),
                             "Setup will add items to the group shown in the Start menu. ")
      ->setWordWrap(true);
  AddControl<formkit::Label>(formkit::IDC_STATIC, QRect(7, 32, 180, 10), "You can enter a new group name below");
  AddControl<formkit::Edit>(IDC_GROUP, QRect(87, 54, 76, 14));
  AddButton(IDOK, QRect(193, 7, 50, 14), "&Continue", true);
  AddButton(IDCANCEL, QRect(193, 24, 50, 14), "C&ancel");
}

void CGroupDlg::DoDataExchange(formkit::CDataExchange* pDX) { formkit::DDX_Text(pDX, IDC_GROUP, m_strGroup); }

BOOL CGroupDlg::OnInitDialog() {
  m_strGroup = kDefaultGroup;
  CDialog::OnInitDialog();
  GetDlgItem(IDC_GROUP)->setFocus();
  return TRUE;
}

void CGroupDlg::OnOK() {
  UpdateData(TRUE);
  if (TellUnusable(this, "The group name", m_strGroup, GroupNameProblem(m_strGroup))) return;
  // An unknown Windows folder becomes an empty path, which MakeFolderOrTell refuses, so both
  // failures end in the same message.
  const auto windows = WindowsFolder();
  // The start menu's own folders may be missing too.
  if (!MakeFolderOrTell(this, "The start-menu group folder", windows ? StartMenuGroupFolder(*windows, m_strGroup) : ""))
    return;
  m_bDone = true;
  EndDialog(IDOK);
}

void CGroupDlg::OnCancel() {
  SetupMessageBox(this, kCanceled);
  m_bCancelled = true;
  EndDialog(IDCANCEL);
}

}  // namespace audiometer_setup
