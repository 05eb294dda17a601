// CFileView: the file list of a machine window, on the right of its splitter.
#pragma once

#include <QTreeWidget>
#include <string>

#include "formkit/mfc_doc_view.h"

namespace orvex {

class CQuillDoc;

class CFileView : public QTreeWidget, public formkit::CView {
 public:
  explicit CFileView(QWidget* parent = nullptr);

  QWidget* ViewWidget() override { return this; }
  CQuillDoc* GetDocument() const;
  void OnInitialUpdate() override;
  void OnDestroy() override;

  // A row of the list has this name, ignoring case.
  bool HoldsName(const std::string& name) const;
};

}  // namespace orvex
