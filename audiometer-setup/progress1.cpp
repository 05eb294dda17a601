/*
 * Copies the files of kCopyList once Setup is pressed, then writes the install record and reports
 * the result. The caller fills m_strInstallDir and m_strGroup before DoModal, and both folders
 * should exist by then, since nothing here makes them. OnSetupButton walks the list three times,
 * once for each destination, and gathers failures instead of stopping at the first. Finishing,
 * canceling and stopping early all clear m_bOpen, which the caller reads afterwards.
 */
#include "progress1.h"

#include "copy_list.h"
#include "formkit/controls.h"
#include "install_folders.h"
#include "install_record.h"
#include "setup_messages.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace audiometer_setup {
namespace {

constexpr int kStep = 100;

// True for a folder of that name as well as for a file.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_FILENAME_EXCED_RANGE: return "the path is too long";
    case ERROR_DISK_FULL: return "the disk is full";
    default: return "error " + std::to_string(error);
  }
}

std::string FailuresText(const std::vector<std::string>& failures) {
  std::string text = "Setup could not install everything. These files are missing:\n";
  for (const std::string& failure : failures) text += "\n" + failure;
  return text;
}

}  // namespace

CCopyFilesDlg::CCopyFilesDlg(QWidget* parent) : CDialog(IDD, parent) {
  setObjectName("CCopyFilesDlg");
  setWindowTitle("Copying Files");
  SetTemplateSize(250, 66);
  AddControl<formkit::Label>(formkit::IDC_STATIC, QRect(7, 7, 236, 10), "Begin the installation by clicking the button.");
  AddButton(IDC_SETUP, QRect(136, 20, 50, 14), "Setup");
  AddButton(IDCANCEL, QRect(193, 20, 50, 14), "Cancel");
  m_progress = AddControl<formkit::CProgressCtrl>(IDC_PROGRESS, QRect(7, 37, 236, 12));
  // The status runs the dialog's width below the bar: each line names a file and its folder.
  AddControl<formkit::Label>(IDC_STATUS, QRect(7, 51, 236, 10));
  OnButton(IDC_SETUP, [this] { OnSetupButton(); });
}

void CCopyFilesDlg::DoDataExchange(formkit::CDataExchange* pDX) { formkit::DDX_Text(pDX, IDC_STATUS, m_strStatus); }

BOOL CCopyFilesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_progress->SetRange(1, 1000);
  return TRUE;
}

void CCopyFilesDlg::OnCancel() {
  SetupMessageBox(this, kCanceled);
  m_bOpen = false;
  EndDialog(IDCANCEL);
}

void CCopyFilesDlg::ShowStatus(std::string text) {
  m_strStatus = std::move(text);
  UpdateData(FALSE);
  GetDlgItem(IDC_STATUS)->repaint();  // the handler runs on without pumping: paint it now
  // Passes the member, because text was moved from above. The hook is optional and may be empty.
  if (statusShown) statusShown(m_strStatus);
}

// Tries the copy first and looks for the cause only when it fails, so each failed file adds
// exactly one line to failures and a file that is kept adds none.
void CCopyFilesDlg::Copy(const std::string& file, const std::string& source, const std::string& destination,
                         bool keepExisting, std::vector<std::string>& failures) {
  if (keepExisting && Exists(destination)) return;  // a shared file already there stays as it is
  // TRUE makes CopyFileA refuse to overwrite, so with keepExisting a file that appears after the
  // check above is not replaced either.
  if (CopyFileA(source.c_str(), destination.c_str(), keepExisting ? TRUE : FALSE)) return;
  // Saved at once, because the next call may change the thread's last error. The source is then
  // looked at again to choose the message: missing, a folder in its place, or else a destination
  // that could not be written, with the saved reason.
  const DWORD error = GetLastError();
  const DWORD sourceAttributes = GetFileAttributesA(source.c_str());
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES)
    failures.push_back(file + ": " + source + " was not found");
  else if (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY)
    failures.push_back(file + ": " + source + " is a folder");
  else
    failures.push_back(file + ": " + destination + " could not be written (" + Reason(error) + ")");
}

void CCopyFilesDlg::Stop() {
  SetupMessageBox(this, kCannotCopy);
  m_bOpen = false;
  EndDialog(IDCANCEL);
}

void CCopyFilesDlg::OnSetupButton() {
  // Stays disabled: each way out of this handler ends the dialog, so the copying cannot be started
  // twice.
  GetDlgItem(IDC_SETUP)->setEnabled(false);
  const auto working = WorkingFolder();
  const auto windows = WindowsFolder();
  const auto system = SystemFolder();
  if (!working || !windows || !system) return Stop();
  m_progress->SetStep(kStep);
  m_progress->StepIt();
  UpdateData(FALSE);

  std::vector<std::string> failures;
  for (const CopyListEntry& entry : kCopyList) {
    if (entry.to != Destination::InstallFolder) continue;
    const std::string file = entry.file;
    ShowStatus("copying \\" + file + " to " + m_strInstallDir + "\\" + file);
    Copy(file, DistributionSource(*working, file), m_strInstallDir + "/" + file, false, failures);
  }
  m_progress->StepIt();
  m_progress->StepIt();

  // The start-menu entry is a copy of the program just installed.
  for (const CopyListEntry& entry : kCopyList) {
    if (entry.to != Destination::StartMenuGroup) continue;
    // Reads from the install folder and not from the distribution, so this pass must come after
    // the first one. When Kestra.exe is absent there, "uvo.exe" joins the failures too.
    Copy(entry.file, m_strInstallDir + "/" + kProgramFile,
         StartMenuGroupFolder(*windows, m_strGroup) + "/" + entry.file, false, failures);
  }

  bool firstShared = true;
  for (const CopyListEntry& entry : kCopyList) {
    if (entry.to != Destination::SystemFolder) continue;
    const std::string file = entry.file;
    ShowStatus("copying \\" + file + " to windows\\stystem");
    Copy(file, DistributionSource(*working, file), *system + "/" + file, true, failures);
    // The whole pass counts as one step: the four shared files move the bar once, after the first
    // of them, even if that file was kept or failed.
    if (firstShared) m_progress->StepIt();
    firstShared = false;
  }

  ShowStatus(std::string("copying \\") + kInstallRecordName + " to windows\\");
  // Written even when copies have failed, so the record names the chosen folder either way. A
  // problem with the record itself is listed like a file that failed.
  if (auto problem = WriteInstallRecord(*windows + "/" + kInstallRecordName, m_strInstallDir))
    failures.push_back(std::string(kInstallRecordName) + ": " + *problem);

  // Complete only when everything above is in place.
  SetupMessageBox(this, failures.empty() ? std::string(kComplete) : FailuresText(failures),
                  failures.empty() ? MB_OK : MB_OK | MB_ICONWARNING);
  // RunWizard reads this after DoModal and closes the main dialog. It is cleared with or without
  // failures; those are told only in the box above.
  m_bOpen = false;
  CDialog::OnOK();
}

}  // namespace audiometer_setup
