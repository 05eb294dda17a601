// File > Make Disk: writes the cable's installation disk onto drive A: from the files that lie in the
// program folder. Files already on the disk are replaced without asking, and what was copied before
// a failure stays there.
#include <QPointer>

#include "dialogs/notice_dialogs.h"
#include "dialogs/place_dialog.h"
#include "formkit/quiet_pump.h"
#include "main_frame.h"
#include "orvex_app.h"
#include "orvex_folders.h"
#include "orvex_messages.h"
#include "orvex_resources.h"
#include "test_record.h"
#include "ui/message_box.h"
#include "win32/files.h"

namespace orvex {
namespace {

// One copy onto the disk, after the folders it needs are made.
struct DiskCopy {
  const char* newFolders[2];
  const char* source;  // in the program folder
  const char* destination;
};

constexpr DiskCopy kDiskCopies[] = {
    {{}, "setup.exe", "A:\\setup.exe"},
    {{}, "KVRMX.ini", "A:\\KVRMX.ini"},
    {{"A:\\Win98"}, "KVRMX.sys", "A:\\Win98\\KVRMX.sys"},
    {{}, "KVRMX.inf", "A:\\Win98\\KVRMX.inf"},
    {{"A:\\Win95", "A:\\Win2000"}, "KVRMX95.sys", "A:\\Win95\\KVRMX95.sys"},
    {{}, "KVRMX95.inf", "A:\\Win95\\KVRMX95.inf"},
    {{}, "KVRMX20.sys", "A:\\Win2000\\KVRMX20.sys"},
    {{}, "KVRMX20.inf", "A:\\Win2000\\KVRMX20.inf"},
};

// The copies block the user-interface thread: the notice is painted at once, no input is taken.
void ShowInfoText(InfoDialog& info, const std::string& text) {
  info.SetText(text);
  TestRecord::Write("text", "InfoDialog " + std::to_string(InfoDialog::IDC_TEXT) + " " + text);
  info.repaint();
}

// As a posted WM_CLOSE: the notice goes once the message box that follows runs the event loop.
void PostClose(const QPointer<InfoDialog>& info) {
  if (info) QMetaObject::invokeMethod(info.data(), &QWidget::close, Qt::QueuedConnection);
}

}  // namespace

void COrvexApp::OnFileMakeDisk() {
  if (OrvexMessageBox(MainFrame(), LoadString(IDS_MAKE_DISK_PROMPT), MB_OKCANCEL) != IDOK) return;

  QPointer<InfoDialog> info = new InfoDialog(MainFrame());
  info->setAttribute(Qt::WA_DeleteOnClose);
  PlaceDialog(*info, DialogHeight::TwoThirds);
  TestRecord::Write("shown", "dialog " + info->objectName().toStdString() + " \"" +
                                 info->windowTitle().toStdString() + "\"");
  info->show();
  formkit::ProcessMessagesExceptInput();  // lets the window system map and draw the notice

  const std::string folder = ProgramFolder();
  for (const DiskCopy& copy : kDiskCopies) {
    for (const char* newFolder : copy.newFolders)
      if (newFolder) CreateDirectoryA(newFolder, nullptr);  // one left from an earlier disk is fine
    const std::string source = folder + "\\" + copy.source;
    if (info) ShowInfoText(*info, source);
    if (!CopyFileA(source.c_str(), copy.destination, FALSE)) {
      PostClose(info);
      OrvexMessageBox(MainFrame(), LoadString(IDS_MAKE_DISK_FAILED), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  PostClose(info);
  OrvexMessageBox(MainFrame(), LoadString(IDS_MAKE_DISK_DONE), MB_OK | MB_ICONINFORMATION);
}

}  // namespace orvex
