#include "drive_view.h"

#include "orvex_app.h"
#include "quill_doc.h"

namespace orvex {

CDriveView::CDriveView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("CDriveView");
  setHeaderHidden(true);
}

CQuillDoc* CDriveView::GetDocument() const { return static_cast<CQuillDoc*>(CView::GetDocument()); }

void CDriveView::OnInitialUpdate() {
  if (CQuillDoc* document = GetDocument()) document->DriveView = this;
  CView::OnInitialUpdate();
}

void CDriveView::RefreshTree() { clear(); }

void CDriveView::OnDestroy() {
  COrvexApp* app = OrvexApp();
  CQuillDoc* document = GetDocument();
  if (!app || !document) return;
  (document->Side == kRemoteSide ? app->RemoteWindowOpen : app->LocalWindowOpen) = 0;
  for (CQuillDoc*& slot : app->DocumentSlots)
    if (slot == document) slot = nullptr;
  document->DriveView = nullptr;
}

}  // namespace orvex
