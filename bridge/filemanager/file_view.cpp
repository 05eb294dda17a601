/*
 * Shows one folder as a flat list and carries out the user's commands on its rows. The document
 * supplies the side and the folder; OnUpdate hands a folder path to FillList, which replaces the
 * model's rows, and the model turns them into cells on demand. DoDelete works through access_ at
 * once, while a drop only records its target in the application and the document. The application
 * object holds the cancel flag and the source and target fields that these steps share, so the
 * order in which they are set matters.
 */
#include "file_view.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "clipboard_commands.h"
#include "dialogs/progress_dialog.h"
#include "formkit/drop_target.h"
#include "drive_view_support.h"
#include "file_access_walk.h"
#include "operation_refresh.h"
#include "operation_start.h"
#include "orvex_app.h"
#include "orvex_messages.h"
#include "orvex_pictures.h"
#include "orvex_resources.h"
#include "quill_doc.h"
#include "ui/message_box.h"
#include "win32/files.h"

namespace orvex {

// ---- the model ----

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Rows have no children, so a valid parent has no columns; that keeps the tree view a flat list.
int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const ItemRecord& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(ColumnText(row, index.column()));
    case Qt::DecorationRole: {
      if (index.column() != kNameColumn) return {};
      // Loaded at the first request and then shared by all models. Picture 0 is for files and 1
      // for folders; at() throws if the list is shorter.
      static const std::vector<QPixmap> images = ImageList(IDB_LIST_SMALL_IMAGES);
      return images.at(row.isFolder ? 1 : 0);
    }
    case Qt::TextAlignmentRole:
      return int((kFileListColumns[index.column()].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString(kFileListColumns[section].heading);
  if (role == Qt::TextAlignmentRole)
    return int((kFileListColumns[section].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

void FileListModel::SetRows(std::vector<ItemRecord> rows) {
  // The reset tells attached views to drop their indexes and selection, which refer to the old
  // rows by number.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void FileListModel::Sort(int column, bool ascending) {
  emit layoutAboutToBeChanged();
  SortRows(rows_, column, ascending);
  emit layoutChanged();
}

// ---- the view ----

CFileView::CFileView(QWidget* parent) : QTreeView(parent), app_(OrvexApp()), access_(OperationContextOf(*app_)) {
  setObjectName("CFileView");
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Lets Qt measure one row and use that height for the others, which matters in long folders.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setModel(&model_);
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(true);
  // The header has sections only once it has a model, so the widths are set after setModel.
  for (int column = 0; column < kColumnCount; ++column) header()->resizeSection(column, kFileListColumns[column].width);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { OnDblClk(index); });
  RegisterCommands();
  RegisterDropTarget(*this);
}

// The base lookup is qualified because this method hides it. The cast is unchecked: the view must
// be attached to a CQuillDoc or to no document.
CQuillDoc* CFileView::GetDocument() const { return static_cast<CQuillDoc*>(CView::GetDocument()); }

void CFileView::OnInitialUpdate() {
  if (CQuillDoc* document = GetDocument()) {
    // Done before the base call, so that an update arriving during it already finds the right
    // side.
    document->FileView = this;
    side_ = document->Side;
  }
  CView::OnInitialUpdate();
}

void CFileView::OnDestroy() {
  // The document must not keep a pointer to a view that is going away.
  if (CQuillDoc* document = GetDocument()) document->FileView = nullptr;
}

void CFileView::OnUpdate(formkit::CView*, LPARAM, const std::string* pathHint) {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  // Read again at each update, so the listing below uses the document's present side.
  side_ = document->Side;
  const BusyScope busy(*app_, side_);
  // An empty path is no folder: listing it would list "*.*" of the current folder.
  if (pathHint && !pathHint->empty())
    FillList(*pathHint);
  else
    viewport()->update();
}

int CFileView::FillList(const std::string& path) {
  // Emptied first, so a search that fails leaves an empty list and not the rows of the previous
  // folder.
  model_.SetRows({});
  const std::string pattern = JoinPath(path, "*.*");
  const bool root = IsRootPattern(pattern);
  WIN32_FIND_DATAA record;
  DWORD linkError = 0;
  const SearchHandle search = access_.FindFirstEntry(side_, pattern, record, linkError);
  if (linkError || search == kNoSearch) return 0;
  std::vector<ItemRecord> rows;
  // Works on the one record that each fetch overwrites, so it must run once after each fetch.
  // Recycled names are hidden in a drive root only.
  const auto consider = [&] {
    if (IsDotEntry(record.cFileName) || (root && IsRecycledName(record.cFileName)) ||
        !PassesAttributeFilter(*app_, record.dwFileAttributes))
      return;
    rows.push_back(RecordOf(record));
  };
  // The first entry came with FindFirstEntry and would be lost if the loop alone handled the rows.
  consider();
  // access_ serves all listings of this view, so its batch is reset before this search draws from
  // it.
  access_.ResetBatch();
  while (access_.NextBatchEntry(side_, search, record, linkError)) consider();
  access_.CloseFind(side_, search);
  // A new listing starts in ascending name order, whatever heading was clicked last.
  SortRows(rows, kNameColumn, true);
  model_.SetRows(std::move(rows));
  // Counted in the model, because the local vector has been moved from.
  return int(model_.Rows().size());
}

bool CFileView::HasName(const std::string& name) const {
  for (const ItemRecord& row : model_.Rows())
    if (NamesEqualIgnoringCase(row.name, name)) return true;
  return false;
}

std::vector<std::string> CFileView::SelectedNames() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Qt does not promise row order for a selection, so the row numbers are sorted before names are
  // looked up.
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> names;
  for (int row : rows)
    if (row < int(model_.Rows().size())) names.push_back(model_.Rows()[row].name);
  return names;
}

void CFileView::OnColumnClick(int column) {
  // Also keeps the index within ascendingNext_, which has no element for the attributes column.
  if (column < kNameColumn || column > kModifiedColumn) return;
  sortColumn_ = column;
  model_.Sort(column, ascendingNext_[column] != 0);
  // Each column remembers its own direction: a first click on Size sorts ascending, the next one
  // descending, even if Name was clicked in between.
  ascendingNext_[column] = !ascendingNext_[column];
}

void CFileView::OnDblClk(const QModelIndex& index) {
  CQuillDoc* document = GetDocument();
  if (!document || !index.isValid() || index.row() >= int(model_.Rows().size())) return;
  const BusyScope busy(*app_, side_);
  const ItemRecord& row = model_.Rows()[index.row()];
  if (!row.isFolder) {
    OpenSelected("open");
    return;
  }
  // Copied, since the update below may refill the list and destroy the row that the reference
  // points to.
  const std::string name = row.name;
  // Set before the views are updated, so it is in place when they receive the child's name.
  document->SelectChildRequest = 1;
  document->UpdateAllViews(this, 0, &name);
}

void CFileView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    DoDelete();
    return;
  }
  QTreeView::keyReleaseEvent(event);
}

void CFileView::DoDelete() {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  const BusyScope busy(*app_, side_);
  // Taken now: a refill while the delete runs changes the rows, not what is deleted.
  const std::vector<std::string> names = SelectedNames();
  if (names.empty()) return;
  if (OrvexMessageBox(this, LoadString(IDS_DELETE_FILES), MB_YESNO) != IDYES) return;
  // A copy, so all paths of this delete stay in the folder it began in, even if the document moves
  // to another.
  const std::string folder = document->CurrentPath;

  BeginUserOperation(*app_, access_);
  app_->SourceSide = side_;
  app_->SourceIsList = 1;
  // A delete has no separate destination, so source and target get the same stamp and, below, the
  // same folder.
  app_->SourceStamp = app_->TargetStamp = document->Stamp;
  app_->DraggedPath = folder;
  app_->SourceParentPath = document->SourceParentPath = app_->TargetPath = folder;

  app_->BeginRemoteOperation();
  // Cleared before the sizing pass, so an old cancel does not stop this run. A cancel during
  // sizing stays set and ends the delete loop before its first entry, which is why the result of
  // SelectionTotal can be ignored.
  app_->CancelFlag = 0;
  const auto title = [this](UINT id) {
    if (app_->Progress) app_->Progress->setWindowTitle(QString::fromStdString(LoadString(id)));
  };
  title(IDS_PREPARING);
  DWORD total = 0;
  SelectionTotal(names, total, nullptr);
  if (app_->Progress) app_->Progress->SetProgressTotal(total);
  title(IDS_REMOVING);
  for (const std::string& name : names) {
    if (app_->CancelFlag) break;
    const std::string path = JoinPath(folder, name);
    WIN32_FIND_DATAA record{};
    DWORD linkError = 0;
    // The full path serves as the pattern, which fetches a current record for DeleteTree in place
    // of the one kept when the list was filled.
    const SearchHandle search = access_.FindFirstEntry(side_, path, record, linkError);
    // Leaves only the loop: the operation is still ended and the views refreshed, as they are
    // after a cancel.
    if (linkError) break;
    // A row whose entry is gone is passed over.
    if (search == kNoSearch) continue;
    access_.CloseFind(side_, search);
    access_.DeleteTree(side_, path, name, record, true);
  }
  app_->EndRemoteOperation();
  RefreshAfterOperation(*app_, FinishedOperation::ListDelete, folder);
}

bool CFileView::SelectionTotal(const std::vector<std::string>& names, DWORD& total, const std::string* destination) {
  CQuillDoc* document = GetDocument();
  if (!document) return false;
  const std::string folder = document->CurrentPath;
  // The destination is checked against all names before anything is measured. With rows of C:\a, a
  // destination C:\a\b\c is refused if row b is selected, since b would go into itself.
  if (destination) {
    for (const std::string& name : names) {
      if (NamesEqualIgnoringCase(*destination, folder) || SameOrInsideFolder(*destination, JoinPath(folder, name))) {
        OrvexMessageBox(this, LoadString(IDS_SAME_FOLDER), MB_OK);
        return false;
      }
    }
  }
  for (const std::string& name : names) {
    const auto row = std::find_if(Rows().begin(), Rows().end(), [&](const ItemRecord& r) { return r.name == name; });
    // A row that went away meanwhile is passed over.
    if (row == Rows().end()) continue;
    // CalcTreeSize takes a find record, so one is rebuilt from the row. A folder gets size 0 and
    // the directory flag alone. The total is passed from row to row without a reset here, so
    // callers start it at 0.
    WIN32_FIND_DATAA record{};
    record.dwFileAttributes = row->isFolder ? FILE_ATTRIBUTE_DIRECTORY : row->attributes;
    record.nFileSizeLow = row->isFolder ? 0 : row->size;
    access_.CalcTreeSize(side_, JoinPath(folder, name), name, record, total);
    if (app_->CancelFlag) return false;
  }
  return true;
}

// ---- dropping ----

DWORD CFileView::OnDragEnter(DWORD keyState, const QPoint& point) { return OnDragOver(keyState, point); }

// Chooses the effect shown while dragging and changes no state. An empty SourceParentPath means
// there is no source to drop, and a point outside both rows and viewport is refused.
DWORD CFileView::OnDragOver(DWORD keyState, const QPoint& point) {
  CQuillDoc* document = GetDocument();
  const QModelIndex index = indexAt(point);
  const bool onRow = index.isValid() && index.row() < int(Rows().size());
  const bool emptySpace = !onRow && viewport()->rect().contains(point);
  if (!document || (!onRow && !emptySpace) || app_->SourceParentPath.empty()) return formkit::DROPEFFECT_NONE;
  DWORD effect = keyState & formkit::MK_CONTROL ? formkit::DROPEFFECT_COPY : formkit::DROPEFFECT_MOVE;
  const bool sameDocument = app_->SourceStamp == document->Stamp;
  // These refusals apply to a drag from a file list on the same side: onto a file or the empty
  // space of the same document, where the entries already are, or onto a selected row.
  if (app_->SourceIsList && app_->SourceSide == side_) {
    if (onRow) {
      const ItemRecord& row = Rows()[index.row()];
      if ((!row.isFolder && sameDocument) || selectionModel()->isRowSelected(index.row(), {}))
        return formkit::DROPEFFECT_NONE;
    } else if (sameDocument) {
      return formkit::DROPEFFECT_NONE;
    }
  }
  // A move holds only within one drive of one PC; a drag from C: to D:, or between the PCs,
  // becomes a copy even without Ctrl.
  if (effect == formkit::DROPEFFECT_MOVE &&
      !(app_->SourceSide == side_ && SameDrive(app_->DraggedPath, document->CurrentPath)))
    effect = formkit::DROPEFFECT_COPY;
  return effect;
}

void CFileView::OnDragLeave() {}

// Transfers nothing itself: it notes the target in the application, marks the document for refresh
// and returns true to accept the drop.
bool CFileView::OnDrop(DWORD, const QPoint& point) {
  CQuillDoc* document = GetDocument();
  if (!document) return false;
  app_->TargetStamp = document->Stamp;
  const QModelIndex index = indexAt(point);
  const bool onRow = index.isValid() && index.row() < int(Rows().size());
  const bool emptySpace = !onRow && viewport()->rect().contains(point);
  if ((!onRow && !emptySpace) || app_->SourceParentPath.empty()) return false;
  std::string target = document->CurrentPath;
  // A folder row takes the drop into itself: row "old" in C:\docs gives C:\docs\old. On a file row
  // or empty space the target stays the listed folder.
  if (onRow && Rows()[index.row()].isFolder) target = JoinPath(target, Rows()[index.row()].name);
  app_->TargetPath = target;
  app_->DestinationSide = side_;
  app_->DropTargetPath = target;
  document->RefreshPending = 1;
  document->RefreshTarget = 1;
  return true;
}

// ---- commands ----

void CFileView::CutOrCopy(LONG copyMode, bool popup) {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  const BusyScope busy(*app_, side_);
  CutOrCopyListRows(*app_, app_->Clipboard, *document, document->CurrentPath, SelectedNames(), copyMode,
                    popup ? CommandOrigin::Popup : CommandOrigin::EditMenu);
  // Cleared only after the call above, so the popup origin is still there while the rows are cut
  // or copied.
  if (popup) app_->PopupOrigin = 0;
}

void CFileView::RegisterCommands() {
  formkit::CommandMap& commands = Commands();
  commands.OnCommand(ID_EDIT_CUT, [this] { CutOrCopy(kClipCut, false); });
  commands.OnCommand(ID_EDIT_COPY, [this] { CutOrCopy(kClipCopy, false); });
  commands.OnCommand(ID_POPUP_CUT, [this] { CutOrCopy(kClipCut, true); });
  commands.OnCommand(ID_POPUP_COPY, [this] { CutOrCopy(kClipCopy, true); });
  // Both delete commands wrap DoDelete in clipboard steps; the Delete key calls DoDelete directly
  // and skips them.
  for (UINT id : {ID_EDIT_DELETE, ID_POPUP_DELETE}) {
    commands.OnCommand(id, [this] {
      app_->PopupOrigin = 0;
      app_->Clipboard.Reset(side_);
      DoDelete();
      app_->Clipboard.Clear();
    });
  }
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_DELETE, ID_POPUP_CUT, ID_POPUP_COPY, ID_POPUP_DELETE})
    commands.OnUpdate(id, [this](formkit::CCmdUI& ui) { ui.Enable(selectionModel()->hasSelection()); });
  // Paste gets only its enabled state here: it is available once the clipboard list has a side.
  // This method registers no handler to run it.
  for (UINT id : {ID_EDIT_PASTE, ID_POPUP_PASTE})
    commands.OnUpdate(id, [this](formkit::CCmdUI& ui) { ui.Enable(app_->Clipboard.Side() != ClipboardList::kNoSide); });
  commands.OnCommand(ID_FILE_PRINT_FILE, [this] { OpenSelected("print"); });
  commands.OnCommand(ID_FILE_VIEW, [this] { OpenSelected("open"); });
  // Until the desktop can be asked which types it opens, Print and View... stay disabled.
  for (UINT id : {ID_FILE_PRINT_FILE, ID_FILE_VIEW})
    commands.OnUpdate(id, [](formkit::CCmdUI& ui) { ui.Enable(false); });
}

}  // namespace orvex
