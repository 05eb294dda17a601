// CFileView: the file list of a machine window, on the right of its splitter: the files and
// folders of the folder the drive tree selected, one row per entry, its texts computed from the
// row's record when shown. A heading click sorts; a double-click on a folder opens it in the tree.
#pragma once

#include <QAbstractTableModel>
#include <QTreeView>
#include <string>
#include <vector>

#include "file_access.h"
#include "file_list_rows.h"
#include "formkit/mfc_doc_view.h"

namespace orvex {

class COrvexApp;
class CQuillDoc;

// The rows of a file list and their texts, pictures and headings.
class FileListModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<ItemRecord>& Rows() const { return rows_; }
  void SetRows(std::vector<ItemRecord> rows);
  void Sort(int column, bool ascending);

 private:
  std::vector<ItemRecord> rows_;
};

class CFileView : public QTreeView, public formkit::CView {
 public:
  explicit CFileView(QWidget* parent = nullptr);

  QWidget* ViewWidget() override { return this; }
  CQuillDoc* GetDocument() const;
  void OnInitialUpdate() override;
  // With a folder path: the list shows that folder. Without one (or an empty one): a repaint.
  void OnUpdate(formkit::CView* sender, LPARAM hint, const std::string* pathHint) override;
  void OnDestroy() override;

  // Lists `path` (filtered as the settings say) sorted by name; the number of rows.
  int FillList(const std::string& path);
  // A row has this name, ignoring case.
  bool HasName(const std::string& name) const;
  const std::vector<ItemRecord>& Rows() const { return model_.Rows(); }
  // The names of the selected rows, in row order.
  std::vector<std::string> SelectedNames() const;

  void OnColumnClick(int column);
  void OnDblClk(const QModelIndex& index);
  // Deletes the selected rows after asking.
  void DoDelete();
  // Print ("print") or view (any other verb) the one selected file with its associated program.
  void OpenSelected(std::string verb);
  // The size of the rows `names` and all below them into `total`. With a `destination` (a drop or
  // paste onto this side) a destination that is the current folder, one of the rows or inside one
  // is refused with string 3. False when refused or cancelled.
  bool SelectionTotal(const std::vector<std::string>& names, DWORD& total, const std::string* destination);

  // ---- dropping (tests call these directly) ----
  DWORD OnDragEnter(DWORD keyState, const QPoint& point);
  DWORD OnDragOver(DWORD keyState, const QPoint& point);
  void OnDragLeave();
  bool OnDrop(DWORD effect, const QPoint& point);

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void RegisterCommands();
  void CutOrCopy(LONG copyMode, bool popup);

  COrvexApp* app_ = nullptr;
  FileAccess access_;
  FileListModel model_;
  LONG side_ = 0;
  int sortColumn_ = 0;
  // Per sortable column: 1 when the next click sorts ascending.
  LONG ascendingNext_[3] = {1, 1, 1};
};

}  // namespace orvex
