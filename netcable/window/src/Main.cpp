// The main window's start, shape and end: FormCreate, the single-instance rule, resizing and
// restoring, hints, the About box and FormDestroy.
#include "norvalis/Main.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindowStateChangeEvent>
#include <cstdio>

#include "formkit/canvas.h"
#include "formkit/error_boundary.h"
#include "formkit/single_instance.h"
#include "formkit/vcl_colors.h"
#include "norvalis/closef.h"
#include "norvalis/dialog_style.h"
#include "norvalis/cppromsg.h"
#include "norvalis/image_list.h"
#include "norvalis/list_view.h"
#include "norvalis/message_dialogs.h"
#include "norvalis/path_box.h"
#include "norvalis/remote_commands.h"
#include "norvalis/rcpmsg.h"
#include "norvalis/status_bar.h"
#include "ui/message_box.h"
#include "win32/error_mode.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

// FormCreate blocks its own thread for this long before the instance check, so a second copy
// reports itself only after 1.5 seconds.
constexpr DWORD kStartPauseMs = 1500;
// The name every copy on one machine claims; only the first gets it.
constexpr char kSemaphoreName[] = "SemaphoreName";
constexpr char kAboutText[] = "Norvalis :\r\nUSB Norvalis File Transfer \r\nVersion 1.06A ";

// Takes colours in TColor form and changes only two palette roles, leaving the rest as they were.
// The face shows because MakeCaptionPanel turns on the label's background filling.
void ColourPanel(QLabel& panel, std::uint32_t face, std::uint32_t text) {
  QPalette palette = panel.palette();
  palette.setColor(QPalette::Window, formkit::FromTColor(face));
  palette.setColor(QPalette::WindowText, formkit::FromTColor(text));
  panel.setPalette(palette);
}

// Holds a session flag at 0 for a scope.
class SessionFlag {
 public:
  // The flag says "idle", so false means that a session runs. The destructor sets it back to true
  // even when the session throws. Scopes on one flag must not nest: the inner one would report
  // idle while the outer still runs.
  explicit SessionFlag(std::atomic<bool>& idle) : idle_(idle) { idle_ = false; }
  ~SessionFlag() { idle_ = true; }
  SessionFlag(const SessionFlag&) = delete;
  SessionFlag& operator=(const SessionFlag&) = delete;

 private:
  std::atomic<bool>& idle_;
};

}  // namespace

// Needs the controls the constructor built. The instance check comes before everything with an
// outside effect, and the engine comes before the remote commands, the server and the copy
// sessions, which are all built on it.
void TMainForm::FormCreate() {
  // The previous mode is kept for FormDestroy to put back. This one asks that critical device
  // errors return to the caller instead of raising a system box.
  savedErrorMode_ = SetErrorMode(SEM_FAILCRITICALERRORS);
  Sleep(kStartPauseMs);
  Timer1->stop();
  if (CheckSingleInstance(windowTitle())) {
    ShowMessage("Norvalis is running");
    // Nothing else was made, so nothing else is closed: no thread, no cable, no peer to tell.
    halted_ = true;
    return;
  }
  // Until this is set, changeEvent does not call AppRestore, so a copy that halted above never
  // reacts to being restored.
  restoreHooked_ = true;
  // The first state is set by hand because Panel1Enter returns at once when the local pane already
  // counts as active.
  LocalPaneActive = true;
  ColourPanel(*Panel7, clHighlight, clHighlightText);
  ColourPanel(*Panel8, formkit::clBtnFace, clWindowText);
  hintHooked_ = true;

  // The synchronisation objects and the link flags at their start state come with the engine.
  EngineOptions options;
  options.window = messageTarget();
  options.fillRemotePane = [this] { Button2Click(); };
  options.fatalBox = ShowMessage;
  // The receiver serves the peer's commands; the server is made before any thread starts.
  options.serveCommand = [this](std::uint8_t code) { server_->ExecMB(code); };
  engine_ = std::make_unique<Engine>(std::move(options));
  remote_ = std::make_unique<RemoteCommands>(*engine_);
  server_ = std::make_unique<RemoteCommandServer>(*engine_);
  MakeCopySessions();
  // Both idle flags must start true: OnClose refuses to close while either is false, even if no
  // session ever ran.
  engine_->CancelRequested = false;
  engine_->Notes.CopyDialogIdle = true;
  engine_->Notes.ServeDialogIdle = true;

  ResetPaneCaches();
  LocalDriveMask = GetLogicalDrives();
  // The path is set before each fill: "Drives" stands for the drive list, and a folder path ends
  // with a backslash, the two forms the path box entries are built from.
  LocalPath = "Drives";
  setdrives0();
  LoadSystemImageLists();
  LocalPath = "c:\\";
  setfiles0();
  setcolumnforfiles0();
  files->SetViewStyle(TViewStyle::vsReport);
  ListView2->SetViewStyle(TViewStyle::vsReport);
  setcolumnforfiles();

  // The glyphs are copied out of the list before ShowLinkGlyph reads them; the other way round the
  // link button would get an empty icon.
  for (int i = 0; i < static_cast<int>(LinkGlyphs.size()); ++i) LinkGlyphs[static_cast<std::size_t>(i)] = ImageList1->Picture(i);
  ShowLinkGlyph(0);

  EnableRemotePane(false);
  Remote1->setEnabled(false);
  // Starts only now because the engine's callbacks use server_ and the remote pane, which must
  // exist before a peer's command can arrive.
  engine_->Start();
  EnableSendToLocal(false);
  EnableSendToRemote(false);
}

TMainForm::~TMainForm() { FormDestroy(); }

// May be called directly and again by the destructor; destroyed_ makes the second call do nothing.
// It also suits a halted copy, where the engine and its helpers are still null.
void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (savedErrorMode_) SetErrorMode(*savedErrorMode_);
  // The engine tells the peer, closes the cable, which ends every wait, and joins its threads
  // within a bound before the synchronisation objects go.
  if (engine_) engine_->Shutdown();
  // These three were built on *engine_, so they go before it. The instance goes last, which keeps
  // this copy's claim in place while the cable is being closed.
  sessions_.reset();
  server_.reset();
  remote_.reset();
  engine_.reset();
  instance_.reset();
}

// True only when another copy holds the name. A failed claim counts as false, so the program runs
// without an instance to reset later.
bool TMainForm::CheckSingleInstance(const QString& caption) {
  auto claim = formkit::SingleInstance::ClaimForMachine(kSemaphoreName);
  switch (claim.outcome) {
    case formkit::SingleInstance::Outcome::HandedOver: return true;
    case formkit::SingleInstance::Outcome::Failed:
      // As when the system cannot make the semaphore: this copy runs.
      std::fprintf(stderr, "%s: cannot make sure it runs once on this machine: %s\n", qPrintable(caption),
                   claim.why.c_str());
      return false;
    case formkit::SingleInstance::Outcome::First: break;
  }
  // Kept in a member so that it lives until FormDestroy; a later start then reaches this window
  // through BringForward.
  instance_ = std::move(claim.instance);
  instance_->SetOnActivate([this] { BringForward(); });
  return false;
}

void TMainForm::BringForward() {
  if (isMinimized()) {
    showNormal();
  } else {
    raise();
    activateWindow();
  }
  if (OnActivated) OnActivated();
}

// Places a dialog near the window's middle, 100 left of and 50 above the centre. A frame at x 200
// that is 600 wide gives 200 + 300 - 100 = 400.
int TMainForm::DialogLeft() const {
  const QRect frame = frameGeometry();
  return frame.x() + frame.width() / 2 - 100;
}

int TMainForm::DialogTop() const {
  const QRect frame = frameGeometry();
  return frame.y() + frame.height() / 2 - 50;
}

// The arrow button, the speed button and the menu item start the same copy, so they are switched
// together.
void TMainForm::EnableSendToLocal(bool enabled) {
  Button3->setEnabled(enabled);
  SpeedButton5->setEnabled(enabled);
  EditPasteItem->setEnabled(enabled);
}

void TMainForm::EnableSendToRemote(bool enabled) {
  Button4->setEnabled(enabled);
  SpeedButton6->setEnabled(enabled);
  EditCopyItem->setEnabled(enabled);
}

// Splits the client in half with 14 pixels per side for the gap: a width of 608 gives half 304, a
// local pane of 290 and arrow buttons at x 292. LayOutClient reads these results back.
void TMainForm::FormResize() {
  const int half = client_->width() / 2;
  Panel1->resize(half - 14, Panel1->height());
  Button3->move(half - 12, Button3->y());
  Button4->move(half - 12, Button4->y());
  ReShowSessionDialogs();
}

void TMainForm::AppRestore() { ReShowSessionDialogs(); }

// Layout can run before FormCreate has made the engine, hence the first test.
void TMainForm::ReShowSessionDialogs() {
  if (!engine_) return;
  // Keeps a running session's dialog above the window.
  if (!engine_->Notes.CopyDialogIdle && form3_) {
    form3_->Close();
    form3_->Show();
  }
  if (!engine_->Notes.ServeDialogIdle && form4_) {
    form4_->Close();
    form4_->Show();
  }
}

void TMainForm::ShowHint() { StatusLine->SetSimpleText(applicationHint_); }

void TMainForm::HelpAbout() { MessageDlgPos(kAboutText, DialogType::Custom, {IDOK}, DialogLeft(), DialogTop()); }

void TMainForm::FileExit() { Close(); }

void TMainForm::Button1Click() {
  if (closeForm_) closeForm_->Show();
}

// Call after FormCreate: without an engine the pointers are stored, but form3's cancel flag is not
// connected.
void TMainForm::SetDialogs(TCloseForm* closeForm, TForm3* form3, TForm4* form4) {
  closeForm_ = closeForm;
  form3_ = form3;
  form4_ = form4;
  if (form3_ && engine_) form3_->CancelRequested = &engine_->CancelRequested;
}

// `index` must lie within LinkGlyphs: 0 is no link, 1 an open cable without a peer, 2 a peer that
// answers.
void TMainForm::ShowLinkGlyph(int index) {
  linkGlyph_ = index;
  SpeedButton7->setIcon(QIcon(LinkGlyphs[static_cast<std::size_t>(index)]));
}

void TMainForm::EnableRemotePane(bool enabled) {
  SpeedButton9->setEnabled(enabled);
  ListView2->setEnabled(enabled);
  ComboBox2->setEnabled(enabled);
}

// The inner braces end the flag's scope first. Otherwise CloseIfPending would still see a running
// session and leave the window open.
void TMainForm::RunCopyBracketed(const std::function<void()>& session) {
  {
    SessionFlag running(engine_->Notes.CopyDialogIdle);
    session();
  }
  CloseIfPending();
}

void TMainForm::OnClose(formkit::CloseAction& action) {
  // A copy session runs in a pump below this handler: the window closes once it is over.
  if (engine_ && (!engine_->Notes.CopyDialogIdle || !engine_->Notes.ServeDialogIdle)) {
    // Remembers the refused close so that CloseIfPending can repeat it.
    closePending_ = true;
    action = formkit::CloseAction::None;
  }
}

void TMainForm::CloseIfPending() {
  if (!closePending_ || !engine_ || !engine_->Notes.CopyDialogIdle || !engine_->Notes.ServeDialogIdle) return;
  closePending_ = false;
  // Queued, so the close runs from the event loop after the current handler has returned. If a
  // session has started by then, OnClose refuses again and sets the pending mark anew.
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Going through 32 bits keeps negative codes: a wParam of 0xFFFFFFFF becomes -1 even where
  // WPARAM is wider.
  const int code = static_cast<int>(static_cast<std::int32_t>(wParam));
  if (message == kUiNoteMessage) HandleUiNote(code);
  if (message == kCopyRequestMessage) HandleCopyRequest(code, static_cast<std::uint32_t>(lParam));
  // Copy requests from the peer do not pass through RunCopyBracketed, so a close held back by one
  // is tried again here.
  CloseIfPending();
}

// Returning true keeps Qt's main window from showing the tip in a status bar of its own. An empty
// tip, sent when the pointer leaves a control, clears the line.
bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    applicationHint_ = static_cast<QStatusTipEvent*>(event)->tip();
    if (hintHooked_) formkit::RunGuarded(this, [this] { ShowHint(); });
    return true;
  }
  return formkit::MainForm::event(event);
}

void TMainForm::changeEvent(QEvent* event) {
  formkit::MainForm::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !restoreHooked_) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // Only leaving the minimised state counts; going from maximised to normal does nothing here.
  if ((change->oldState() & Qt::WindowMinimized) && !isMinimized())
    formkit::RunGuarded(this, [this] { AppRestore(); });
}

// Only watches the press and then passes it on, so the clicked panel still receives it.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    formkit::RunGuarded(this, [&] {
      if (watched == Panel3 || watched == Panel7) Panel1Enter();
      if (watched == Panel5 || watched == Panel8) Panel2Enter();
    });
  }
  return formkit::MainForm::eventFilter(watched, event);
}

void TMainForm::Panel1Enter() {
  // Focus moving between controls of the active pane must not repaint the captions or clear the
  // other pane again.
  if (LocalPaneActive) return;
  ColourPanel(*Panel7, clHighlight, clHighlightText);
  ColourPanel(*Panel8, formkit::clBtnFace, clWindowText);
  ListView2->ClearSelection();
  LocalPaneActive = true;
}

void TMainForm::Panel2Enter() {
  if (!LocalPaneActive) return;
  ColourPanel(*Panel8, clHighlight, clHighlightText);
  ColourPanel(*Panel7, formkit::clBtnFace, clWindowText);
  files->ClearSelection();
  LocalPaneActive = false;
}

// Returns the remote pane to its unconnected look. The selection is counted before Clear, since
// afterwards the count could no longer tell whether ListView2Change is due.
void TMainForm::Button5Click() {
  Panel1Enter();
  StatusBar2->SetPanelText(0, "Files");
  StatusBar2->SetPanelText(1, "Bytes");
  const bool hadSelection = ListView2->SelCount() > 0;
  ListView2->Clear();
  if (hadSelection) ListView2Change();  // nothing is selected there any more: nothing can be sent
  setcolumnforfiles();
  ComboBox2->clear();
  EnableRemotePane(false);
  Remote1->setEnabled(false);
  ConnectRemote1->setEnabled(false);
}

// The copy commands: each runs its session bracketed.
void TMainForm::WindowArrange() {
  RunCopyBracketed([this] { B3Click(); });
}
void TMainForm::FilePrintSetup() {
  RunCopyBracketed([this] { B4Click(); });
}
void TMainForm::EditCopy() {
  // The menu captions this "Copy to Remote", hence B4Click; its counterpart EditPaste is "Copy to
  // Local" and runs B3Click.
  RunCopyBracketed([this] { B4Click(); });
}
void TMainForm::EditPaste() {
  RunCopyBracketed([this] { B3Click(); });
}
void TMainForm::CopyToRemote1Click() {
  RunCopyBracketed([this] { B4Click(); });
}

// The speed bar and menu items that run another command.
void TMainForm::SpeedButton1Click() { Property1Click(); }
void TMainForm::FileSaveAsItemClick() { Property1Click(); }
// Handles the "Delete File" speed button; WindowCascade likewise serves "Create New Folder".
void TMainForm::WindowTile() { Delete1Click(); }
void TMainForm::Delete2Click() { Delete1Click(); }
void TMainForm::WindowCascade() { FileNew(); }
void TMainForm::Local1Click() { setfiles0(); }
void TMainForm::Remote1Click() { setfiles(); }

}  // namespace norvalis
