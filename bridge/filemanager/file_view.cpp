#include "file_view.h"

#include "drive_view_support.h"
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

bool CFileView::HoldsName(const std::string& name) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (NamesEqualIgnoringCase(topLevelItem(i)->text(0).toStdString(), name)) return true;
  return false;
}

}  // namespace orvex
