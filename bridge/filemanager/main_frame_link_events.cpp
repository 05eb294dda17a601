// CMainFrame's side of the link: the link events posted by the callback, the peer's refresh
// requests, the remote windows and the suspend veto.
#include <QTimer>

#include "command/usbcmd.h"
#include "drive_view.h"
#include "link_events.h"
#include "main_frame.h"
#include "orvex_app.h"
#include "orvex_messages.h"
#include "quill_doc.h"
#include "remote_change.h"
#include "test_record.h"
#include "ui/message_box.h"
#include "win32/power.h"

namespace orvex {
namespace {

constexpr const char* kNoSuchOperation = "No Such operation";

}  // namespace

// The newest port is the current one: closing and posting look only at the back of the list. This
// adds a port without closing the one before it.
formkit::PostTarget CMainFrame::OpenLinkPort() {
  linkPorts_.push_back(std::make_unique<formkit::MessagePort>(this, [this](const formkit::WindowMessage& message) {
    if (message.message == WM_LINK_EVENT) OnLinkEvent(message.wParam, message.lParam);
  }));
  return linkPorts_.back()->target();
}

// The port is closed but stays in the list, so a handler still running inside it keeps a live
// object. With no port opened yet this does nothing.
void CMainFrame::CloseLinkPort() {
  if (!linkPorts_.empty()) linkPorts_.back()->close();
}

void CMainFrame::PostLinkEvent(WPARAM event, LPARAM lParam) {
  if (!linkPorts_.empty()) linkPorts_.back()->target().post(WM_LINK_EVENT, event, lParam);
}

void CMainFrame::RecordLinkState() {
  TestRecord::Write("state", "cable=" + std::to_string(app_.DeviceAttached) + " peer=" +
                                 std::to_string(app_.PeerPresent.load()));
}

// Every event, known or not, ends in IdleUpdate and the answer 1. Some cases run a nested event
// loop, so another link event can be handled before this one returns.
LRESULT CMainFrame::OnLinkEvent(WPARAM event, LPARAM lParam) {
  TestRecord::Write("event", std::to_string(event));
  switch (event) {
    case USBCMD_EVENT_DEVICE_ATTACH:
      app_.DeviceAttached = 1;
      RecordLinkState();
      break;
    case USBCMD_EVENT_DEVICE_DETACH:
      // A refresh already under way belongs to an operation that has ended: nothing to stop.
      if (app_.ChangeCode == 0) app_.CancelFlag = 1;
      app_.DeviceAttached = 0;
      if (app_.Locked) app_.Unlock();
      RecordLinkState();
      break;
    case USBCMD_EVENT_PEER_EXIST:
      // May wait for an old remote window to close or open a new one, so the state recorded next
      // is the one after that wait.
      app_.OnPeerExist();
      RecordLinkState();
      break;
    case USBCMD_EVENT_PEER_QUIT:
      // ChangeCode is nonzero only while RefreshAfterOperation is finishing an operation, so a
      // running one is cancelled only before that point.
      if (app_.ChangeCode == 0) app_.CancelFlag = 1;
      app_.OnPeerQuit();
      if (app_.Locked) app_.Unlock();
      RecordLinkState();
      break;
    case USBCMD_EVENT_BEGIN_SESSION:
      app_.ShowLockingDialog();
      app_.Locked = 1;
      break;
    case USBCMD_EVENT_END_SESSION:
      app_.Unlock();
      break;
    case USBCMD_EVENT_REFRESH_DIRECTORY:
      // Without a ticket the event is this program's own (the Settings dialog): the trees rebuild
      // and the peer's last change is decoded again. The peer's own report keeps every expanded
      // branch: the drive lists are brought up to date and the named branches synchronised.
      if (lParam != kOwnRefresh) {
        auto request = TakeRefreshRequest(lParam);
        // The request was dropped with its port's target: nothing is refreshed, and the records of
        // the last change stay as they were.
        if (!request) break;
        app_.RefreshCode = request->code;
        app_.RefreshPath = std::move(request->path);
        app_.RefreshName = std::move(request->name);
        UpdateDriveLists();
      } else {
        OnRefresh();
      }
      OnRemoteChange();
      break;
    case LINK_EVENT_CLOSE_REMOTE:
      CloseRemoteWindows();
      break;
    default:
      break;
  }
  IdleUpdate();
  return 1;
}

// One code can decode to several refreshes, carried out in order. An unknown operation is reported
// first, and the message box holds them back until it is answered.
void CMainFrame::OnRemoteChange() {
  const RemoteChangeAction action = DecodeRemoteChange(app_.RefreshCode);
  if (action.noSuchOperation) OrvexMessageBox(this, kNoSuchOperation, MB_OK);
  for (const ViewRefresh& refresh : action.refreshes) RefreshViews(refresh.side, refresh.source, refresh.target);
}

// Both flags are assigned, so a 0 clears a request that was still set; the refresh after a local
// operation only ever raises them.
void CMainFrame::RefreshViews(LONG side, LONG refreshSource, LONG refreshTarget) {
  TestRecord::Write("refresh", "views " + std::to_string(side) + " " + std::to_string(refreshSource) + " " +
                                   std::to_string(refreshTarget));
  for (CQuillDoc* document : app_.DocumentSlots) {
    if (!document || document->Side != side) continue;
    document->PeerRequest = 1;
    document->RefreshPending = 1;
    document->RefreshSource = refreshSource;
    document->RefreshTarget = refreshTarget;
    // A copy, so the hint keeps its value even if a view changes CurrentPath during the update.
    const std::string path = document->CurrentPath;
    document->UpdateAllViews(nullptr, 0, &path);
  }
}

// Each close is tied to its frame: if the frame is destroyed before the event loop gets there, the
// call is dropped. Documents without a view are passed over, as they have no frame to find.
void CMainFrame::CloseRemoteWindows() {
  for (CQuillDoc* document : app_.DocumentSlots) {
    if (!document || document->Side != kRemoteSide || document->Views().empty()) continue;
    formkit::CMDIChildWnd* frame = document->Views().front()->GetParentFrame();
    if (frame) QTimer::singleShot(0, frame, [frame] { frame->close(); });
  }
}

void CMainFrame::UpdateDriveLists() {
  for (CQuillDoc* document : app_.DocumentSlots) {
    if (!document || !document->DriveView) continue;
    TestRecord::Write("refresh", "drives " + document->GetTitle());
    document->DriveView->UpdateDrives();
  }
}

// Goes through the same documents as UpdateDriveLists but rebuilds each tree. Slots without a
// document or a drive view are skipped.
void CMainFrame::OnRefresh() {
  for (CQuillDoc* document : app_.DocumentSlots) {
    if (!document || !document->DriveView) continue;
    TestRecord::Write("refresh", "tree " + document->GetTitle());
    document->DriveView->RefreshTree();
  }
}

// Only the suspend query can be refused. With SystemSuspend at 1 and no session active it gets
// TRUE; with SystemSuspend at 0, or during a session, it gets BROADCAST_QUERY_DENY.
LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM) {
  if (event != PBT_APMQUERYSUSPEND) return TRUE;
  return app_.SystemSuspend == 1 && !app_.SessionActive() ? TRUE : BROADCAST_QUERY_DENY;
}

}  // namespace orvex
