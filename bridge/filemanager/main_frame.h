// CMainFrame: Orvex's main window. A tool bar, a status bar whose two panes show the cable and the
// peer, the machine windows inside, and the link events that Command reports, which arrive here as
// WM_LINK_EVENT on the user-interface thread.
#pragma once

#include <QRect>
#include <memory>
#include <vector>

#include "formkit/messages.h"
#include "formkit/mfc_frames.h"
#include "win32/types.h"

class QToolBar;

namespace win32 {
class PowerBroadcastListener;
}

namespace orvex {

class COrvexApp;

class CMainFrame : public formkit::CMDIFrameWnd {
 public:
  // A window this narrow or narrower is widened to it; the user cannot drag it narrower.
  static constexpr int kNarrowest = 320;

  explicit CMainFrame(COrvexApp& app);
  ~CMainFrame() override;

  // At (20, 20), as wide as the screen less 40 and as high as it less 50.
  void PlaceMainFrame(const QRect& screen);
  static int SizedWidth(int width) { return width <= kNarrowest ? kNarrowest : width; }

  // Where link events are posted from now on. Closing the port drops the events still queued, so
  // none is handled after the link is released.
  formkit::PostTarget OpenLinkPort();
  void CloseLinkPort();
  // Posts a link event of this program's own to the open link port.
  void PostLinkEvent(WPARAM event, LPARAM lParam);
  // WM_LINK_EVENT; lParam is the ticket of a refresh event's request.
  LRESULT OnLinkEvent(WPARAM event, LPARAM lParam);
  // Decodes RefreshCode into RefreshViews calls.
  void OnRemoteChange();
  // The documents of `side` re-read the source and/or target folder of the peer's change.
  void RefreshViews(LONG side, LONG refreshSource, LONG refreshTarget);
  // Closes every remote machine window (posted, so each closes from the event loop).
  void CloseRemoteWindows();
  // Option > Refresh: every machine window's tree rebuilds its drive list.
  void OnRefresh();
  // Each tree's drive list brought up to date, its expanded branches kept.
  void UpdateDriveLists();
  // WM_POWERBROADCAST: a suspend query is refused while an operation runs or suspends are not
  // allowed; everything else is answered TRUE.
  LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
  // Brings the window forward: another start on this machine handed over.
  void BringForward();

  QToolBar* ToolBar() const { return toolBar_; }

 protected:
  void OnUpdateStatusPanes() override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RegisterCommands();
  void RecordLinkState();

  COrvexApp& app_;
  // One port per binding of the link; closed ports stay until the frame goes, since a port's
  // handler may be running (waiting in a nested loop) when the link is released.
  std::vector<std::unique_ptr<formkit::MessagePort>> linkPorts_;
  std::unique_ptr<win32::PowerBroadcastListener> power_;
  QToolBar* toolBar_ = nullptr;
  bool closing_ = false;
};

}  // namespace orvex
