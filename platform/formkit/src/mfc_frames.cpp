/*
 * Runs a main window with document frames inside it and sends commands to whichever part can
 * handle them. Menus, toolbars and shortcuts all end in RunFrameCommand, whose route goes from the
 * active child frame, with its view and document, to the main frame and then the application. The
 * same route tells whether an action is enabled, which is refreshed when a popup opens, on focus
 * and activation changes, and by a timer. A child frame takes its views apart in DestroyFrame,
 * after which the main frame fits its menu to the frames left.
 */
#include "formkit/mfc_frames.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "formkit/error_boundary.h"
#include "formkit/mfc_doc_view.h"

namespace formkit {
namespace {

// Command states can change without any signal, so toolbar and status panes are also refreshed at
// this interval.
constexpr int kIdleUpdateMs = 250;

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Focus often sits on a widget inside the view, so descendants count as well.
bool Shows(CView* view, QWidget* widget) {
  QWidget* own = view->ViewWidget();
  return own && widget && (own == widget || own->isAncestorOf(widget));
}

}  // namespace

// ---- child frame ----

CMDIChildWnd::CMDIChildWnd(CDocument& document) : document_(&document) {
  // DestroyFrame disposes of the frame itself; Qt must not delete it on close as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  focusConnection_ = QObject::connect(qApp, &QApplication::focusChanged, this,
                                      [this](QWidget*, QWidget* now) { FollowFocus(now); });
}

CMDIChildWnd::~CMDIChildWnd() { QObject::disconnect(focusConnection_); }

void CMDIChildWnd::AttachView(CView* view) {
  views_.push_back(view);
  view->frame_ = this;
  if (document_) document_->AddView(view);
  // The first view attached takes commands until the focus or SetActiveView picks another.
  if (!activeView_) activeView_ = view;
}

void CMDIChildWnd::SetActiveView(CView* view) {
  if (std::find(views_.begin(), views_.end(), view) != views_.end()) activeView_ = view;
}

// Focus that lands outside these views changes nothing, so commands still go to the last view used
// while the user is in a toolbar or another window.
void CMDIChildWnd::FollowFocus(QWidget* now) {
  for (CView* view : views_) {
    if (Shows(view, now)) {
      activeView_ = view;
      return;
    }
  }
}

void CMDIChildWnd::MDIActivate() {
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}

void CMDIChildWnd::DestroyFrame() {
  // Closing the document can destroy this frame before closeEvent calls here again; the second
  // call must do nothing.
  if (destroyed_) return;
  destroyed_ = true;
  QObject::disconnect(focusConnection_);
  // Looked up now, because the frame no longer has an area once it is removed below.
  auto* mainFrame = mdiArea() ? dynamic_cast<CMDIFrameWnd*>(mdiArea()->window()) : nullptr;

  const std::vector<CView*> views = views_;
  // Deleting the frame's content may delete view widgets with it. These pointers then turn null,
  // so the later loop deletes only the widgets that remain.
  std::vector<QPointer<QWidget>> widgets;
  for (CView* view : views) widgets.emplace_back(view->ViewWidget());
  // All views hear of the end while each still has its document and frame; the links are cut in
  // the next loop.
  for (CView* view : views) view->OnDestroy();
  for (CView* view : views) {
    if (CDocument* document = view->GetDocument()) document->RemoveView(view);
    view->frame_ = nullptr;
  }
  views_.clear();
  activeView_ = nullptr;
  document_ = nullptr;
  // At once, so whatever a view's destruction clears is clear before anything else runs.
  delete widget();
  for (const auto& view : widgets) delete view.data();

  hide();
  if (QMdiArea* area = mdiArea()) area->removeSubWindow(this);
  // Deferred because this can run inside the frame's own closeEvent, which still uses the object
  // on return.
  deleteLater();
  // Comes last, when the frame is out of the area and the menu can be chosen from the frames that
  // remain.
  if (mainFrame) mainFrame->ChildFrameGone();
}

// The first taker ends the route: active view, the document's routing to its views, the document
// itself, then this frame's own table.
bool CMDIChildWnd::OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) {
  CView* view = activeView_;
  if (view && view->OnCmdMsg(id, mode, ui)) return true;
  if (document_ && document_->RouteCmdToAllViews(view, id, mode, ui)) return true;
  if (document_ && document_->OnCmdMsg(id, mode, ui)) return true;
  return OnOwnCmdMsg(id, mode, ui);
}

void CMDIChildWnd::closeEvent(QCloseEvent* event) {
  // Qt's own closing is refused, since the frame is taken down by DestroyFrame.
  event->ignore();
  if (destroyed_) return;
  CDocument* document = document_;
  // The last frame takes its document along. With two frames open on a document, closing one
  // leaves the document and the other frame.
  if (document && document->Frames().size() <= 1) {
    // Usually deletes the document, so the local pointer must not be used after this.
    document->OnCloseDocument();
  }
  DestroyFrame();  // a frame without views is not among the document's frames
}

// ---- main frame ----

CMDIFrameWnd::CMDIFrameWnd(QWidget* parent) : QMainWindow(parent), mdiArea_(new QMdiArea(this)) {
  setCentralWidget(mdiArea_);
  QObject::connect(qApp, &QApplication::focusChanged, this, [this] { IdleUpdate(); });
  QObject::connect(&idleTimer_, &QTimer::timeout, this, [this] { IdleUpdate(); });
  idleTimer_.start(kIdleUpdateMs);
}

CMDIFrameWnd::~CMDIFrameWnd() { idleTimer_.stop(); }

void CMDIFrameWnd::AddChildFrame(CMDIChildWnd* child) {
  mdiArea_->addSubWindow(child);
  child->setAttribute(Qt::WA_DeleteOnClose, false);
  // The first child switches the menu bar from the frame menu to the child menu.
  SyncMenu();
  OnChildFramesChanged();
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::ChildFrames() const {
  std::vector<CMDIChildWnd*> frames;
  for (QMdiSubWindow* window : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    auto* child = dynamic_cast<CMDIChildWnd*>(window);
    // A destroyed frame can still exist until its deferred deletion runs, so it is filtered out.
    if (child && !child->Destroyed()) frames.push_back(child);
  }
  return frames;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
  // The current window stays known while the application is inactive, which the active window does
  // not.
  auto* child = dynamic_cast<CMDIChildWnd*>(mdiArea_->currentSubWindow());
  return child && !child->Destroyed() ? child : nullptr;
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) {
  if (child) mdiArea_->setActiveSubWindow(child);
}

void CMDIFrameWnd::MDITileHorizontal() {
  std::vector<CMDIChildWnd*> order;
  const auto history = mdiArea_->subWindowList(QMdiArea::ActivationHistoryOrder);
  // The history ends with the latest window, so reading it backwards puts the most recently used
  // frame at the top.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    auto* child = dynamic_cast<CMDIChildWnd*>(*it);
    if (child && !child->Destroyed() && child->isVisible()) order.push_back(child);
  }
  if (order.empty()) return;
  const QRect area = mdiArea_->viewport()->rect();
  const int count = static_cast<int>(order.size());
  const int height = area.height() / count;
  for (int i = 0; i < count; ++i) {
    // A maximised or minimised frame must return to normal before it can take its place in the
    // tiling.
    order[i]->showNormal();
    const int top = i * height;
    // The last frame takes the rows lost in division: 500 pixels for three frames give heights of
    // 166, 166 and 168.
    const int bottom = i == count - 1 ? area.height() : top + height;
    order[i]->setGeometry(0, top, area.width(), bottom - top);
  }
}

void CMDIFrameWnd::MDICascade() { mdiArea_->cascadeSubWindows(); }

bool CMDIFrameWnd::OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) {
  // The active child comes first, so a document's handler overrides one in the main frame or the
  // application for the same id.
  if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(id, mode, ui)) return true;
  if (OnOwnCmdMsg(id, mode, ui)) return true;
  return application_ && application_->OnCmdMsg(id, mode, ui);
}

CCmdUI CMDIFrameWnd::QueryFrameCommand(UINT id) { return QueryCommand(*this, id); }

bool CMDIFrameWnd::RunFrameCommand(UINT id) {
  bool ran = false;
  RunGuarded(this, [&] { ran = RunCommand(*this, id); });
  // Runs whether or not the command succeeded, so buttons show its effects at once instead of at
  // the next timer tick.
  IdleUpdate();
  return ran;
}

void CMDIFrameWnd::SetMenuResources(const MenuResource* withoutChild, const MenuResource* withChild) {
  // Only the pointers are kept, so both resources must outlive this window.
  frameMenu_ = withoutChild;
  childMenu_ = withChild;
  SyncMenu();
}

void CMDIFrameWnd::SyncMenu() {
  const MenuResource* wanted = ChildFrames().empty() ? frameMenu_ : childMenu_;
  // The bar is rebuilt only when the resource id changes. Opening a second child keeps the present
  // menu, and a null resource leaves the bar as it is.
  if (!wanted || wanted->id == currentMenu_) return;
  auto* bar = new QMenuBar(this);
  menuActions_.clear();
  for (const MenuPopupEntry& popup : wanted->popups) {
    QMenu* menu = bar->addMenu(Text(popup.text));
    // Each popup keeps its own list for its aboutToShow handler, so opening one refreshes just its
    // items. menuActions_ holds them all for lookup by id.
    std::vector<std::pair<QPointer<QAction>, UINT>> own;
    for (const MenuItemEntry& item : popup.items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* action = MakeCommandAction(item.id, Text(item.text), menu);
      menu->addAction(action);
      own.emplace_back(action, item.id);
      menuActions_.emplace_back(action, item.id);
    }
    // The list is captured by copy because it ends with this pass of the loop.
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, own] {
      RunGuarded(this, [&] { UpdateActions(own); });
    });
  }
  setMenuBar(bar);  // the old bar goes with its actions
  currentMenu_ = wanted->id;
}

QAction* CMDIFrameWnd::MenuAction(UINT id) const {
  for (const auto& [action, command] : menuActions_)
    if (command == id && action) return action;
  return nullptr;
}

// Builds the action for menus and toolbars alike. Its trigger goes through RunFrameCommand, which
// checks the state again, so a stale enabled look does not run a disabled command.
QAction* CMDIFrameWnd::MakeCommandAction(UINT id, const QString& text, QObject* owner) {
  auto* action = new QAction(text, owner);
  if (strings_ && strings_->Contains(id)) {
    const std::string entry = strings_->Load(id);
    action->setStatusTip(QString::fromStdString(PromptOf(entry)));
    action->setToolTip(QString::fromStdString(ToolTipOf(entry)));
  }
  QObject::connect(action, &QAction::triggered, this, [this, id] { RunFrameCommand(id); });
  return action;
}

void CMDIFrameWnd::UpdateActions(const std::vector<std::pair<QPointer<QAction>, UINT>>& actions) {
  for (const auto& [action, id] : actions) {
    // An action deleted with its menu or toolbar leaves a null pointer here and is passed over.
    if (action) ApplyCommandState(QueryFrameCommand(id), *action);
  }
}

QToolBar* CMDIFrameWnd::CreateToolBar(const ToolBarResource& resource, const std::function<QIcon(UINT id)>& icon) {
  QToolBar* bar = addToolBar(QString());
  bar->setObjectName(QString::number(resource.id));
  bar->setAllowedAreas(Qt::AllToolBarAreas);
  for (UINT id : resource.buttons) {
    if (id == 0) {
      bar->addSeparator();
      continue;
    }
    const QString tip = strings_ ? QString::fromStdString(ToolTipOf(strings_->Load(id))) : QString();
    QAction* action = MakeCommandAction(id, tip, bar);
    if (icon) action->setIcon(icon(id));
    bar->addAction(action);
    // IdleUpdate refreshes this list regularly because toolbar buttons are in view all the time,
    // unlike menu items.
    toolBarActions_.emplace_back(action, id);
  }
  return bar;
}

QAction* CMDIFrameWnd::ToolBarAction(UINT id) const {
  for (const auto& [action, command] : toolBarActions_)
    if (command == id && action) return action;
  return nullptr;
}

void CMDIFrameWnd::LoadAccelerators(std::span<const AcceleratorEntry> entries) {
  for (const AcceleratorEntry& entry : entries) {
    const QKeySequence keys(Text(entry.keys), QKeySequence::PortableText);
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    // The lambda keeps the id by value and so does not depend on the caller's entries after
    // loading.
    const UINT id = entry.id;
    QObject::connect(shortcut, &QShortcut::activated, this, [this, id] { RunFrameCommand(id); });
    accelerators_.emplace_back(keys, id);
  }
}

UINT CMDIFrameWnd::AcceleratorCommand(const QKeySequence& keys) const {
  // The first entry wins when the same keys are listed twice, and 0 means that no command has
  // them.
  for (const auto& [sequence, id] : accelerators_)
    if (sequence == keys) return id;
  return 0;
}

void CMDIFrameWnd::CreateStatusBar(std::span<const UINT> indicators, int paneWidth) {
  QStatusBar* bar = statusBar();
  for (UINT id : indicators) {
    if (id == 0) continue;  // the message pane is the bar's own
    auto* pane = new StatusPane(id, paneWidth, bar);
    bar->addPermanentWidget(pane);
    panes_[id] = pane;
  }
}

StatusPane* CMDIFrameWnd::Pane(UINT id) const {
  auto it = panes_.find(id);
  return it == panes_.end() ? nullptr : it->second;
}

void CMDIFrameWnd::IdleUpdate() {
  // Guarded because this runs from timer and focus signals, where an exception from an update
  // handler must not escape into Qt's event loop.
  RunGuarded(this, [this] {
    UpdateActions(toolBarActions_);
    OnUpdateStatusPanes();
  });
}

void CMDIFrameWnd::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) IdleUpdate();
}

void CMDIFrameWnd::ChildFrameGone() {
  // The menu is settled before the derived window hears of the change, and the command states are
  // refreshed after both.
  SyncMenu();
  OnChildFramesChanged();
  IdleUpdate();
}

}  // namespace formkit
