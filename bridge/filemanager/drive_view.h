// CDriveView: the drive and folder tree of a machine window, on the left of its splitter. Its
// destruction tells the application the window of its side is gone.
#pragma once

#include <QTreeWidget>

#include "formkit/mfc_doc_view.h"

namespace orvex {

class CQuillDoc;

class CDriveView : public QTreeWidget, public formkit::CView {
 public:
  explicit CDriveView(QWidget* parent = nullptr);

  QWidget* ViewWidget() override { return this; }
  CQuillDoc* GetDocument() const;
  void OnInitialUpdate() override;
  // Option > Refresh: rebuilds the drive list.
  void RefreshTree();
  // Clears the side's window flag and the document's slot.
  void OnDestroy() override;
};

}  // namespace orvex
