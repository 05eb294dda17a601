#include "file_view.h"

#include "quill_doc.h"

namespace orvex {

CFileView::CFileView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("CFileView");
  setRootIsDecorated(false);
  setHeaderLabels({"Name", "Size", "Type", "Modified"});
}

CQuillDoc* CFileView::GetDocument() const { return static_cast<CQuillDoc*>(CView::GetDocument()); }

void CFileView::OnInitialUpdate() {
  if (CQuillDoc* document = GetDocument()) document->FileView = this;
  CView::OnInitialUpdate();
}

void CFileView::OnDestroy() {
  if (CQuillDoc* document = GetDocument()) document->FileView = nullptr;
}

}  // namespace orvex
