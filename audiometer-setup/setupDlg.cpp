/*
 * Shows the welcome picture and runs the three wizard dialogs one after another. m_nStep is the
 * gate: OnInitDialog sets it to 2, each paint that finds 2 queues RunWizard, and the first queued
 * call sets it to 0. The folder and group pass from dialog to dialog through public members, and
 * each dialog's flags decide whether the next one opens.
 */
#include "setupDlg.h"

#include <QLabel>
#include <QMetaObject>

#include "change1.h"
#include "formkit/error_boundary.h"
#include "progress1.h"
#include "set1.h"
#include "setup_pictures.h"

namespace audiometer_setup {

CSetupDlg::CSetupDlg(QWidget* parent) : CDialog(IDD, parent) {
  setObjectName("CSetupDlg");
  setWindowFlag(Qt::FramelessWindowHint);  // a popup with a border and no caption
  SetTemplateSize(518, 333);
  auto* picture = AddControl<QLabel>(IDC_PICTURE, QRect(0, 0, 518, 333));
  picture->setPixmap(WelcomePicture(picture->size()));
}

BOOL CSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  setWindowIcon(SetupIcon());
  m_nStep = 2;
  return TRUE;
}

void CSetupDlg::paintEvent(QPaintEvent* event) {
  CDialog::paintEvent(event);
  OnPaint();
}

void CSetupDlg::OnPaint() {
  if (m_nStep != 2) return;
  QMetaObject::invokeMethod(
      this, [this] { formkit::RunGuarded(this, [this] { RunWizard(); }); }, Qt::QueuedConnection);
}

void CSetupDlg::RunWizard() {
  CDestinationDlg destination(this);
  if (m_nStep != 2) return;  // a later paint's call: the wizard has run
  // Cleared before DoModal, whose nested event loop can deliver more paints and queued calls; with
  // 2 still set, they would start a second wizard.
  m_nStep = 0;
  if (destination.DoModal() == IDOK) m_strInstallDir = destination.m_strInstallDir;
  if (destination.m_bExit) return EndDialog(IDOK);
  if (!destination.m_bInstall) return;

  CGroupDlg group(this);
  group.DoModal();
  m_strGroup = group.m_strGroup;
  if (group.m_bCancelled) return EndDialog(IDOK);
  if (!group.m_bDone) return;

  CCopyFilesDlg copy(this);
  copy.m_strInstallDir = m_strInstallDir;
  copy.m_strGroup = m_strGroup;
  copy.DoModal();
  if (!copy.m_bOpen) EndDialog(IDOK);
}

}  // namespace audiometer_setup
