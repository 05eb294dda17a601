/*
 * Sets up and closes the document of one machine window, which holds one of the application's two
 * DocumentSlots while it is open. A new document takes its side from app.NewDocumentSide, so that
 * must be set before the document is created. A remote document also starts the remote watch, and
 * closing it stops the watch.
 */
#include "quill_doc.h"

#include <atomic>

#include "orvex_app.h"
#include "orvex_resources.h"

namespace orvex {

// The atomic increment gives each caller a different number, starting at 1, so a fresh document's
// Stamp of 0 matches none.
LONG NextDocumentStamp() {
  static std::atomic<LONG> stamp{0};
  return ++stamp;
}

CQuillDoc::CQuillDoc() = default;

BOOL CQuillDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  COrvexApp& app = *OrvexApp();
  Side = app.NewDocumentSide;
  RefreshPending = SelectChildRequest = PeerRequest = RefreshSource = RefreshTarget = 0;
  Stamp = NextDocumentStamp();
  CdromMask = 0;
  FloppyMask = 3;
  SetTitle(LoadString(Side == kRemoteSide ? IDS_REMOTE_MACHINE : IDS_LOCAL_MACHINE));
  CQuillDoc** slot = !app.DocumentSlots[0] ? &app.DocumentSlots[0] : !app.DocumentSlots[1] ? &app.DocumentSlots[1] : nullptr;
  if (!slot) return FALSE;  // two machine windows at most
  *slot = this;
  if (Side == kRemoteSide) app.StartRemoteWatch();
  return TRUE;
}

void CQuillDoc::OnCloseDocument() {
  if (COrvexApp* app = OrvexApp()) {
    // Only a clipboard filled from the closing side is emptied.
    if (app->Clipboard.Side() == Side) app->Clipboard.Clear();
    if (Side == kRemoteSide) app->StopRemoteWatch();
    // Normally the tree view's destruction has cleared the slot; a document without one must not
    // stay behind in it.
    for (CQuillDoc*& slot : app->DocumentSlots)
      if (slot == this) slot = nullptr;
  }
  CDocument::OnCloseDocument();
}

bool CQuillDoc::RouteCmdToAllViews(formkit::CView* except, UINT id, formkit::CmdMode mode, formkit::CCmdUI* ui) {
  for (formkit::CView* view : Views()) {
    if (view != except && view->OnCmdMsg(id, mode, ui)) return true;
  }
  return false;
}

}  // namespace orvex
