/*
 * Runs the program from start to exit: it claims the single instance, creates the main frame and
 * the local window, and binds the link last. Link events reach it through the main frame, and
 * ConnectRemote turns a peer's arrival or the user's command into a remote window. Begin and end
 * calls frame each remote operation with a session and a progress dialog, while the locking dialog
 * covers operations of the peer. The open flags, document slots, busy counts and peer state are
 * shared by all these paths, and nested event loops can change them in the middle of a method.
 */
#include "orvex_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cstdio>

#include "child_frame.h"
#include "command/usbcmd.h"
#include "dialogs/about_dialog.h"
#include "dialogs/notice_dialogs.h"
#include "dialogs/place_dialog.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/warning_dialog.h"
#include "file_access.h"
#include "formkit/messages.h"
#include "link_events.h"
#include "main_frame.h"
#include "orvex_folders.h"
#include "orvex_messages.h"
#include "orvex_resources.h"
#include "quill_doc.h"
#include "remote_commands.h"
#include "remote_watcher.h"
#include "test_record.h"
#include "ui/message_box.h"
#include "win32/sync.h"

namespace orvex {
namespace {

std::atomic<COrvexApp*> theApp{nullptr};

constexpr int kCableAtStart = 1;
// While an old remote window closes, how often to look again, and the pause after it has gone.
constexpr DWORD kOldRemotePollMs = 10;
constexpr DWORD kAfterOldRemoteMs = 1000;
constexpr const char* kNoHelp = "Help is not available: no help file is installed with Orvex.";

// On a screen 1920 wide at x = 0 each half is 960 wide. QRect::right() is then 959, so the right
// half starts at 960.
QRect ScreenRect(COrvexApp::ScreenPart part) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  if (part == COrvexApp::ScreenPart::Whole) return area;
  area.setWidth(area.width() / 2);
  if (part == COrvexApp::ScreenPart::RightHalf) area.moveLeft(area.right() + 1);
  return area;
}

}  // namespace

COrvexApp* OrvexApp() { return theApp; }

COrvexApp::COrvexApp() : TransferBuffer(kTransferBufferSize) {
  theApp = this;
  RegisterCommands();
}

// Documents close while the link and the dialogs still exist. The watcher goes next, as its test
// reads this object's counters. ReleaseLink does no harm if it has already run at exit.
COrvexApp::~COrvexApp() {
  CloseAllDocuments();
  watcher_.reset();
  ReleaseLink();
  delete Progress.data();
  delete Locking.data();
  instance_.reset();
  COrvexApp* self = this;
  // Clears the pointer only if it still names this object.
  theApp.compare_exchange_strong(self, nullptr);
}

CMainFrame* COrvexApp::MainFrame() const { return static_cast<CMainFrame*>(CWinApp::MainFrame()); }

void COrvexApp::RegisterCommands() {
  Commands().OnCommand(ID_CONNECT_LOCAL, [this] { OnConnectLocal(); });
  Commands().OnUpdate(ID_CONNECT_LOCAL, [this](formkit::CCmdUI& ui) { ui.Enable(LocalWindowOpen == 0); });
  Commands().OnCommand(ID_CONNECT_REMOTE, [this] { OnConnectRemote(); });
  Commands().OnUpdate(ID_CONNECT_REMOTE, [this](formkit::CCmdUI& ui) { ui.Enable(RemoteWindowOpen == 0); });
  // New opens the side NewDocumentSide names, only where that side has no window and a slot is
  // free; documents are never opened from files, so Open, Save and Undo have no handler.
  Commands().OnCommand(ID_FILE_NEW, [this] {
    // Tested again here, so the command does nothing if it runs while its menu entry should be
    // disabled.
    if (!NewWindowAllowed()) return;
    const LONG side = NewDocumentSide;
    LONG& open = side == kRemoteSide ? RemoteWindowOpen : LocalWindowOpen;
    // Raised before the window is made, and lowered again if it cannot be opened.
    open = 1;
    if (!OpenSide(side)) open = 0;
  });
  Commands().OnUpdate(ID_FILE_NEW, [this](formkit::CCmdUI& ui) { ui.Enable(NewWindowAllowed()); });
  Commands().OnCommand(ID_OPTION_SETTINGS, [this] { OnOptionSettings(); });
  Commands().OnCommand(ID_FILE_MAKE_DISK, [this] { OnFileMakeDisk(); });
  Commands().OnCommand(ID_APP_ABOUT, [this] {
    AboutDialog about(Title, Version, MainFrame());
    RunOrvexDialog(about);
  });
  for (UINT help : {ID_HELP_FINDER, ID_CONTEXT_HELP, ID_HELP, ID_DEFAULT_HELP})
    Commands().OnCommand(help, [this] { OrvexMessageBox(MainFrame(), kNoHelp, MB_OK | MB_ICONINFORMATION); });
}

BOOL COrvexApp::InitInstance() {
  LoadSettings();
  // The windows' captions are the title alone, with no program name added after it.
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(Title));

  // A start that hands over to a running Orvex ends here, before any window is made. A failed
  // claim is only reported, and the program goes on without the guard.
  auto claim = formkit::SingleInstance::ClaimForMachine(Title);
  if (claim.outcome == formkit::SingleInstance::Outcome::HandedOver) {
    handedOver_ = true;
    TestRecord::Write("handover", Title);
    return FALSE;
  }
  if (claim.outcome == formkit::SingleInstance::Outcome::Failed)
    std::fprintf(stderr, "Orvex: cannot make sure Orvex runs once on this machine: %s\n", claim.why.c_str());
  instance_ = std::move(claim.instance);

  AddDocTemplate(std::make_unique<formkit::CMultiDocTemplate>(
      IDR_ORVEXTYPE, kDocumentStrings, [] { return std::make_unique<CQuillDoc>(); },
      [](formkit::CDocument& document, formkit::CMDIFrameWnd& mainFrame) {
        auto* frame = new CChildFrame(static_cast<CQuillDoc&>(document));
        mainFrame.AddChildFrame(frame);
        return frame;
      }));

  // Must exist before the first document, whose child frame goes inside it, and before BindLink,
  // which takes its port from it.
  SetMainFrame(std::make_unique<CMainFrame>(*this));
  CMainFrame* mainFrame = MainFrame();
  mainFrame->PlaceMainFrame(ScreenRect(Place));
  if (instance_) instance_->SetOnActivate([mainFrame] { mainFrame->BringForward(); });

  // Reset before the link is bound, so that no state reported by a link event is overwritten.
  DeviceAttached = 0;
  PeerPresent = 0;
  DocumentSlots[0] = DocumentSlots[1] = nullptr;
  Locked = 0;
  ChangeCode = 0;
  NewerMode = 0;
  ClearFailedFiles();

  NewDocumentSide = kLocalSide;
  if (!OnFileNew()) return FALSE;
  mainFrame->show();
  mainFrame->IdleUpdate();
  RemovePrintCopies(OperationContextOf(*this));

  // Comes last: a peer that is already there makes OnPeerExist open a remote window, which needs
  // the main frame and the document template.
  BindLink(kCableAtStart, false);
  TestRecord::Write("start", Title);
  return TRUE;
}

int COrvexApp::ExitInstance() {
  ReleaseLink();
  SaveSettings();
  TestRecord::Write("exit", "0");
  return 0;
}

void COrvexApp::OnMainFrameClosing() {
  // Set first, so that a ConnectRemote waiting in its loop gives up instead of opening a window
  // during the shutdown.
  closingDown_ = true;
  CloseAllDocuments();
  ReleaseLink();
}

// Can be called repeatedly: the port and target are dropped each time, but the service is released
// once per BindLink. The target goes before the service, so events raised during the release are
// dropped.
void COrvexApp::ReleaseLink() {
  // Events already queued go with the port, and later ones find no target.
  if (CMainFrame* frame = MainFrame()) frame->CloseLinkPort();
  SetLinkEventTarget({});
  if (!linkBound_) return;
  linkBound_ = false;
  USBCMD_ReleaseService();
}

// The port and target are in place before USBCMD_InitService, because the callback can run on
// another thread once it is registered and an event without a target is lost.
void COrvexApp::BindLink(int cable, bool peerGoneFirst) {
  formkit::PostTarget target = MainFrame()->OpenLinkPort();
  SetLinkEventTarget(target);
  // Queued on the new port, ahead of anything the new binding reports.
  if (peerGoneFirst) target.post(WM_LINK_EVENT, USBCMD_EVENT_PEER_QUIT, 0);
  BoundCable = cable;
  const std::string device = CableDeviceName(cable);
  // Whatever the binding answers, the windows work; the status panes show the link.
  const BOOL bound = USBCMD_InitService(device.c_str(), LinkEventCallback);
  // Set even when the binding failed, so ReleaseLink calls USBCMD_ReleaseService in that case too.
  linkBound_ = true;
  TestRecord::Write("bind", device + " " + std::to_string(bound));
}

// A count and not a flag, so busy stretches can nest. Each call needs its LeaveBusy: a count left
// above 0 keeps the remote watcher's test from holding.
void COrvexApp::EnterBusy(LONG side) { (side == kRemoteSide ? RemoteBusy : LocalBusy).fetch_add(1); }

void COrvexApp::LeaveBusy(LONG side) { (side == kRemoteSide ? RemoteBusy : LocalBusy).fetch_sub(1); }

void COrvexApp::AddFailedFile(std::string path) { FailedFiles.Add(std::move(path)); }

void COrvexApp::ClearFailedFiles() { FailedFiles.Clear(); }

// Shows the list without emptying it; EndRemoteOperation clears it afterwards.
void COrvexApp::ShowFailedFiles() {
  if (FailedFiles.Count() == 0) return;
  WarningDialog warning(FailedFiles, MainFrame());
  RunOrvexDialog(warning);
}

bool COrvexApp::NewWindowAllowed() const {
  const bool slotFree = !DocumentSlots[0] || !DocumentSlots[1];
  const bool sideClosed = NewDocumentSide == kRemoteSide ? RemoteWindowOpen == 0 : LocalWindowOpen == 0;
  return slotFree && sideClosed;
}

// NewDocumentSide keeps this value after the call, and NewWindowAllowed judges File > New by it
// until it is set again.
bool COrvexApp::OpenSide(LONG side) {
  NewDocumentSide = side;
  return OnFileNew() != nullptr;
}

// Does nothing until both slots are filled. The local window is activated before the tiling, and
// the loop ends at the first local document that has a view.
void COrvexApp::ArrangeBothWindows() {
  if (!DocumentSlots[0] || !DocumentSlots[1]) return;
  for (CQuillDoc* document : DocumentSlots) {
    if (document->Side != kLocalSide || document->Views().empty()) continue;
    if (formkit::CMDIChildWnd* frame = document->Views().front()->GetParentFrame()) frame->MDIActivate();
    MainFrame()->MDITileHorizontal();
    return;
  }
}

void COrvexApp::OnConnectLocal() {
  if (LocalWindowOpen) return;
  if (!OpenSide(kLocalSide)) return;
  LocalWindowOpen = 1;
  ArrangeBothWindows();
}

void COrvexApp::OnConnectRemote() { ConnectRemote(false); }

// A repeated report is ignored while the peer is present and its window open. Otherwise the
// arrival is noted as pending, and ConnectRemote turns it into PeerPresent.
void COrvexApp::OnPeerExist() {
  if (PeerPresent && RemoteWindowOpen) return;
  peerUpPending_ = true;
  ConnectRemote(true);
}

void COrvexApp::OnPeerQuit() {
  // Withdraws an arrival that ConnectRemote has not yet taken up, so a wait begun for that peer
  // ends without a window.
  peerUpPending_ = false;
  PeerPresent = 0;
}

// If the user's Connect is waiting when the peer arrives, the second call returns at once, and the
// first finds peerUpPending_ set and opens the window without asking. With no peer, only the
// user's Connect gets as far as the question.
void COrvexApp::ConnectRemote(bool forPeer) {
  // One wait at a time: a Connect or a peer's arrival while another waits is left to that one.
  if (waitingForOldRemote_) return;
  if (RemoteWindowOpen) {
    waitingForOldRemote_ = true;
    while (RemoteWindowOpen && !closingDown_) {
      // The old window can close only if its messages are handled. Link events are handled here
      // too, so the peer may come or go during the wait.
      formkit::ProcessWaitingMessages();
      if (RemoteWindowOpen) Sleep(kOldRemotePollMs);
    }
    waitingForOldRemote_ = false;
    if (closingDown_) return;
    // No messages are handled during this second.
    Sleep(kAfterOldRemoteMs);
  }
  // The peer is marked present only now: while it was not, the watcher could close the old window.
  if (peerUpPending_) {
    peerUpPending_ = false;
    PeerPresent = 1;
  } else if (forPeer) {
    return;  // it left again while the old window closed
  }
  if (!PeerPresent &&
      OrvexMessageBox(MainFrame(), LoadString(IDS_NO_REMOTE_CONNECTION), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The peer may have come up, and opened its window, while the question was shown.
  if (RemoteWindowOpen) return;
  // Raised before the window is made, so a Connect handled meanwhile sees the side as taken.
  RemoteWindowOpen = 1;
  if (!OpenSide(kRemoteSide)) {
    RemoteWindowOpen = 0;
    return;
  }
  ArrangeBothWindows();
}

// Each call needs an EndRemoteOperation, which ends the session and removes the dialog. A progress
// dialog left from before is deleted first, so there is one at a time.
void COrvexApp::BeginRemoteOperation() {
  OwnSessionActive = 1;
  DWORD linkError = 0;
  RemoteBeginSession(linkError);
  delete Progress.data();
  Progress = new ProgressDialog(*this, MainFrame());
  PlaceDialog(*Progress, DialogHeight::TwoThirds);
  Progress->PlayAnimation(IDR_AVI_SESSION);
}

void COrvexApp::EndRemoteOperation() {
  DWORD linkError = 0;
  RemoteEndSession(linkError);
  // The progress dialog goes before the list of failed files is shown; otherwise changeEvent could
  // activate it over that list.
  if (Progress) {
    Progress->hide();
    delete Progress.data();
  }
  OwnSessionActive = 0;
  ShowFailedFiles();
  ClearFailedFiles();
}

// An existing dialog is reused: a second call only places it again and brings it to the front.
void COrvexApp::ShowLockingDialog() {
  PeerSessionActive = 1;
  if (!Locking) {
    Locking = new LockingDialog(MainFrame());
    // Modeless, yet it takes all input of the program until the peer's operation ends.
    Locking->setWindowModality(Qt::ApplicationModal);
    TestRecord::Write("shown", "dialog " + Locking->objectName().toStdString() + " \"" +
                                   Locking->windowTitle().toStdString() + "\"");
  }
  PlaceDialog(*Locking, DialogHeight::OneThird);
  Locking->show();
  Locking->raise();
  Locking->activateWindow();
  Locking->setFocus();
}

void COrvexApp::HideLockingDialog() {
  if (Locking) {
    Locking->hide();
    delete Locking.data();
  }
  PeerSessionActive = 0;
}

void COrvexApp::Unlock() {
  // Cleared before the dialog is hidden. Hiding it can activate the main frame, and changeEvent
  // would otherwise hand the focus back to the dialog.
  Locked = 0;
  HideLockingDialog();
}

// The callback runs on the watcher's thread, so it only posts the close event for the main frame.
// The test holds only with no peer and neither side busy, so a window in use is not closed.
// Starting again replaces the earlier watcher.
void COrvexApp::StartRemoteWatch() {
  watcher_ = std::make_unique<RemoteWatcher>(
      [this] { return PeerPresent == 0 && RemoteBusy == 0 && LocalBusy == 0; },
      [] { LinkEventCallback(LINK_EVENT_CLOSE_REMOTE, nullptr); });
}

void COrvexApp::StopRemoteWatch() { watcher_.reset(); }

bool COrvexApp::RemoteWatchRunning() const { return watcher_ && watcher_->Running(); }

}  // namespace orvex
