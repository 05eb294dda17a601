/*
 * Asks for the destination folder and makes it before the wizard goes on. The install button and
 * Enter share OnInstallButton, which sets m_bInstall once the typed path has passed its check and
 * the folder is there; a confirmed exit sets m_bExit instead. Both endings use IDOK, so the caller
 * has to tell them apart by the flags and not by the result of DoModal.
 */
#include "set1.h"

#include <QGroupBox>

#include "formkit/edit.h"
#include "install_folders.h"
#include "setup_messages.h"
#include "setup_pictures.h"

namespace audiometer_setup {

CDestinationDlg::CDestinationDlg(QWidget* parent) : CDialog(IDD, parent) {
  setObjectName("CDestinationDlg");
  setWindowTitle("Clinical Impedance audiometer setup");
  SetTemplateSize(301, 122);
  auto* install = AddButton(IDC_INSTALL, QRect(27, 20, 44, 38), QString());
  // Eight pixels less in each direction leaves a rim of the button around the picture.
  const QSize pictureSize = install->size() - QSize(8, 8);
  install->setIcon(QIcon(InstallPicture(pictureSize)));
  install->setIconSize(pictureSize);
  AddControl<formkit::Label>(formkit::IDC_STATIC, QRect(82, 22, 212, 10), "Welcome to the Clinical Impedance audiometer installation ");
  AddControl<formkit::Label>(formkit::IDC_STATIC, QRect(82, 34, 212, 10), "program .        Begin the installation by clicking the button .");
  AddControl<formkit::Label>(formkit::IDC_STATIC, QRect(27, 62, 260, 10), "Software will be inistall at specified destination directory");
  AddControl<QGroupBox>(formkit::IDC_STATIC, QRect(92, 72, 183, 30), "Directory");
  AddControl<formkit::Edit>(IDC_FOLDER, QRect(100, 82, 167, 15));
  AddButton(IDCANCEL, QRect(27, 100, 56, 14), "E&xit Setup");
  OnButton(IDC_INSTALL, [this] { OnInstallButton(); });
}

void CDestinationDlg::DoDataExchange(formkit::CDataExchange* pDX) { formkit::DDX_Text(pDX, IDC_FOLDER, m_strInstallDir); }

BOOL CDestinationDlg::OnInitDialog() {
  // Set before the base call, because nothing else in this handler moves the default into the edit
  // field.
  m_strInstallDir = kDefaultFolder;
  CDialog::OnInitDialog();
  GetDlgItem(IDC_FOLDER)->setFocus();
  return TRUE;
}

void CDestinationDlg::OnInstallButton() {
  // Brings the typed text into m_strInstallDir; without it the check would judge the text of the
  // last exchange.
  UpdateData(TRUE);
  if (TellUnusable(this, "The destination folder", m_strInstallDir, DestinationProblem(m_strInstallDir))) return;
  // Every missing level, not only the last one.
  if (!MakeFolderOrTell(this, "The destination folder", m_strInstallDir)) return;
  m_bInstall = true;
  EndDialog(IDOK);
}

// Enter runs the install button rather than ending the dialog with nothing chosen.
void CDestinationDlg::OnOK() { OnInstallButton(); }

void CDestinationDlg::OnCancel() {
  // Any answer but Yes leaves the dialog open and both flags unset.
  if (ui::MessageBox(this, kExitQuestion, kExitCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  m_bExit = true;
  EndDialog(IDOK);
}

}  // namespace audiometer_setup
