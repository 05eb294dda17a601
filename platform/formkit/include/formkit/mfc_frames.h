// The MFC-style multiple-document frames on Qt: CMDIFrameWnd on a QMainWindow whose central widget
// is a QMdiArea, CMDIChildWnd on a QMdiSubWindow.
//
// Command route: the active child frame (its active view, the document's other views, the
// document, the child frame itself), then the main frame, then the application. A command is asked
// for its state when its menu opens and on every idle update of the tool bar, and asked again when
// it is triggered (menu, tool bar or accelerator): a disabled command does nothing. Qt has no idle
// time of its own, so the frame runs its idle update after each command, on activation and focus
// changes, and on a short timer.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "formkit/mfc_cmd_target.h"
#include "formkit/mfc_resources.h"
#include "formkit/status_pane.h"
#include "formkit/string_table.h"

class QAction;
class QCloseEvent;
class QMdiArea;
class QShortcut;
class QToolBar;

namespace formkit {

class CDocument;
class CView;

class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
 public:
  explicit CMDIChildWnd(CDocument& document);
  ~CMDIChildWnd() override;

  CDocument* GetActiveDocument() const { return document_; }
  // Attaches a view whose widget lies inside this frame's contents; the first becomes active.
  void AttachView(CView* view);
  const std::vector<CView*>& Views() const { return views_; }
  CView* GetActiveView() const { return activeView_; }
  void SetActiveView(CView* view);

  // Makes this the active child of its main frame.
  void MDIActivate();
  // Runs each view's OnDestroy, detaches the views and deletes the contents at once; the frame
  // itself goes when control returns to the event loop. Used by the document's close.
  void DestroyFrame();
  bool Destroyed() const { return destroyed_; }

  bool OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) override;

 protected:
  // Closing the document's last frame closes the document; another frame only goes itself.
  void closeEvent(QCloseEvent* event) override;

 private:
  void FollowFocus(QWidget* now);

  CDocument* document_;
  std::vector<CView*> views_;
  CView* activeView_ = nullptr;
  bool destroyed_ = false;
  QMetaObject::Connection focusConnection_;
};

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
 public:
  explicit CMDIFrameWnd(QWidget* parent = nullptr);
  ~CMDIFrameWnd() override;

  QMdiArea* MdiArea() const { return mdiArea_; }
  // Where commands go after this frame.
  void SetApplicationTarget(CCmdTarget* application) { application_ = application; }

  void AddChildFrame(CMDIChildWnd* child);
  // The child frames that are not being destroyed, in creation order.
  std::vector<CMDIChildWnd*> ChildFrames() const;
  CMDIChildWnd* MDIGetActive() const;
  void MDIActivate(CMDIChildWnd* child);
  // Every child full width, stacked top to bottom, the most recently active first.
  void MDITileHorizontal();
  void MDICascade();

  bool OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) override;
  CCmdUI QueryFrameCommand(UINT id);
  // Runs the command through the route when it is enabled, showing an error it throws.
  bool RunFrameCommand(UINT id);

  // Texts of the commands: status-bar prompts and tool tips.
  void SetCommandStrings(const StringTable* strings) { strings_ = strings; }
  // The menu shown without a child frame, and the one shown with at least one.
  void SetMenuResources(const MenuResource* withoutChild, const MenuResource* withChild);
  UINT CurrentMenuId() const { return currentMenu_; }
  // The item of the current menu bar for `id`, or nullptr.
  QAction* MenuAction(UINT id) const;
  // Switches the menu bar to the one that fits the child frames now open.
  void SyncMenu();

  QToolBar* CreateToolBar(const ToolBarResource& resource, const std::function<QIcon(UINT id)>& icon);
  QAction* ToolBarAction(UINT id) const;

  void LoadAccelerators(std::span<const AcceleratorEntry> entries);
  // The command bound to `keys`, 0 for none.
  UINT AcceleratorCommand(const QKeySequence& keys) const;

  // Indicator 0 is the message pane; any other number gets a StatusPane `paneWidth` wide.
  void CreateStatusBar(std::span<const UINT> indicators, int paneWidth);
  StatusPane* Pane(UINT id) const;

  // Updates the tool bar and the status panes.
  void IdleUpdate();

 protected:
  // Draws the status panes; part of every idle update.
  virtual void OnUpdateStatusPanes() {}
  // A child frame was added or has gone.
  virtual void OnChildFramesChanged() {}

  void changeEvent(QEvent* event) override;

 private:
  friend class CMDIChildWnd;
  void ChildFrameGone();
  QAction* MakeCommandAction(UINT id, const QString& text, QObject* owner);
  void UpdateActions(const std::vector<std::pair<QPointer<QAction>, UINT>>& actions);

  QMdiArea* mdiArea_;
  CCmdTarget* application_ = nullptr;
  const StringTable* strings_ = nullptr;
  const MenuResource* frameMenu_ = nullptr;
  const MenuResource* childMenu_ = nullptr;
  UINT currentMenu_ = 0;
  std::vector<std::pair<QPointer<QAction>, UINT>> menuActions_;
  std::vector<std::pair<QPointer<QAction>, UINT>> toolBarActions_;
  std::vector<std::pair<QKeySequence, UINT>> accelerators_;
  std::map<UINT, StatusPane*> panes_;
  QTimer idleTimer_;
};

}  // namespace formkit
