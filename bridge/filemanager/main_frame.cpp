/*
 * Builds the main window's bars, accelerators and command handlers in the constructor, then looks
 * after placing, activation and closing. The frame keeps a reference to the COrvexApp and reads
 * the cable, peer and lock state from it whenever it needs them. Closing goes through closeEvent,
 * which lets the app shut its documents and link down before the event loop is told to quit.
 */
#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "dialogs/notice_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "orvex_app.h"
#include "orvex_pictures.h"
#include "orvex_resources.h"
#include "test_record.h"
#include "win32/machine.h"
#include "win32/power.h"

namespace orvex {
namespace {

// An id that is not in the table gets a null icon, as does a name the desktop's icon theme lacks.
QIcon ToolIcon(UINT id) {
  struct Icon {
    UINT id;
    const char* theme;
  };
  static constexpr Icon kIcons[] = {
      {ID_FILE_NEW_FOLDER, "folder-new"}, {ID_FILE_VIEW, "document-open"}, {ID_FILE_PRINT_FILE, "document-print"},
      {ID_EDIT_CUT, "edit-cut"},          {ID_EDIT_COPY, "edit-copy"},       {ID_EDIT_PASTE, "edit-paste"},
      {ID_EDIT_DELETE, "edit-delete"},    {ID_APP_ABOUT, "help-about"},      {ID_HELP_FINDER, "help-contents"},
  };
  for (const Icon& icon : kIcons)
    if (icon.id == id) return QIcon::fromTheme(icon.theme);
  return {};
}

}  // namespace

CMainFrame::CMainFrame(COrvexApp& app)
    : app_(app),
      power_(std::make_unique<win32::PowerBroadcastListener>(
          win32::Machine::current(), [this](WPARAM event, LPARAM data) { return OnPowerBroadcast(event, data); })) {
  setObjectName("CMainFrame");
  setWindowTitle(QString::fromStdString(app.Title));
  setMinimumWidth(kNarrowest);
  SetCommandStrings(&Strings());
  toolBar_ = CreateToolBar(kToolBar, ToolIcon);
  toolBar_->setToolButtonStyle(Qt::ToolButtonFollowStyle);
  LoadAccelerators(Accelerators());
  CreateStatusBar(Indicators(), kIndicatorWidth);
  SetMenuResources(&kMenuWithoutMachine, &kMenuWithMachine);
  RegisterCommands();
  // Gives both panes their first picture from the app's current state, before any link event
  // arrives.
  OnUpdateStatusPanes();
}

CMainFrame::~CMainFrame() {
  // Goes first, because its callback calls OnPowerBroadcast on this frame.
  power_.reset();
  CloseLinkPort();
}

void CMainFrame::RegisterCommands() {
  Commands().OnCommand(ID_WINDOW_CLOSE, [this] {
    // Posted, as the window system's close of the active child would be.
    if (formkit::CMDIChildWnd* child = MDIGetActive()) QTimer::singleShot(0, child, [child] { child->close(); });
  });
  Commands().OnCommand(ID_WINDOW_CASCADE, [this] { MDICascade(); });
  Commands().OnCommand(ID_WINDOW_TILE_HORZ, [this] { MDITileHorizontal(); });
  Commands().OnCommand(ID_VIEW_TOOLBAR, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  Commands().OnUpdate(ID_VIEW_TOOLBAR, [this](formkit::CCmdUI& ui) { ui.SetCheck(toolBar_->isVisible() ? 1 : 0); });
  Commands().OnCommand(ID_APP_EXIT, [this] { close(); });
  Commands().OnCommand(ID_OPTION_REFRESH, [this] { OnRefresh(); });
}

// On a 1024 by 768 screen at (0, 0) this gives 984 by 718 at (20, 20). A screen 340 wide would
// leave 300, which SizedWidth raises to 320.
void CMainFrame::PlaceMainFrame(const QRect& screen) {
  move(screen.x() + 20, screen.y() + 20);
  resize(SizedWidth(screen.width() - 40), screen.height() - 50);
  show();
}

void CMainFrame::OnUpdateStatusPanes() {
  struct PaneState {
    UINT pane;
    bool on;
  };
  for (const PaneState& state : {PaneState{ID_INDICATOR_CABLE, app_.DeviceAttached != 0},
                                 PaneState{ID_INDICATOR_PEER, app_.PeerPresent != 0}}) {
    if (formkit::StatusPane* pane = Pane(state.pane)) {
      const UINT bitmap = state.on ? IDB_LINK_UP : IDB_LINK_DOWN;
      pane->SetBitmap(bitmap, Bitmap(bitmap));
    }
  }
}

void CMainFrame::changeEvent(QEvent* event) {
  CMDIFrameWnd::changeEvent(event);
  // The same event type also reports the loss of activation, which needs no action.
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  if (app_.Locked && app_.Locking) {
    app_.Locking->activateWindow();
    app_.Locking->setFocus();
  }
  // Comes after the locking dialog, so the progress dialog ends up active when both exist.
  if (app_.Progress) app_.Progress->activateWindow();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Raised before the app is called, so a second close event, even one that arrives during the
  // shutdown, does not run it again.
  if (!closing_) {
    closing_ = true;
    app_.OnMainFrameClosing();
  }
  event->accept();
  if (app_.MainFrame() == this) QCoreApplication::quit();
}

void CMainFrame::BringForward() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  TestRecord::Write("activated", app_.Title);
}

}  // namespace orvex
