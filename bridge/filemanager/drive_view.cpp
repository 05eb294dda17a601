/*
 * Keeps a lazily filled tree of drives and folders in step with one side's file system. An
 * expansion replaces an item's children with a fresh listing, and a collapse drops them again and
 * leaves at most a dummy. A change of the current item is passed on through the document to the
 * other views, while requests left in the document come back through OnUpdate and are merged into
 * the branches shown. Two flags keep Qt's signals from starting this work at the wrong moment:
 * updating_ mutes the expand and collapse handlers, collapsing_ the selection handler. A
 * generation counter stops drive fills that a newer one has overtaken.
 */
#include "drive_view.h"

#include <QPixmap>
#include <algorithm>

#include "drive_view_support.h"
#include "file_access_walk.h"
#include "formkit/wait_cursor.h"
#include "orvex_app.h"
#include "orvex_pictures.h"
#include "orvex_resources.h"
#include "quill_doc.h"
#include "win32/files.h"

namespace orvex {
namespace {

// "C:\" from drive number 0 for A:.
std::string RootPath(int drive) { return std::string(1, char('A' + drive)) + ":\\"; }

}  // namespace

// access_ is built from *app_, so app_ has to stay declared before it in the class: members are
// initialized in order of declaration, not in the order written here.
CDriveView::CDriveView(QWidget* parent) : QTreeWidget(parent), app_(OrvexApp()), access_(OperationContextOf(*app_)) {
  setObjectName("CDriveView");
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(kImageListSize, kImageListSize));
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (!updating_) OnItemExpanding(item);
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (!updating_) OnItemCollapsing(item);
  });
  // The current item, not the selection: rows inserted or removed around the selected folder move
  // the selection without changing which folder it is.
  connect(this, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
  RegisterCommands();
  RegisterDropTarget(*this);
}

CQuillDoc* CDriveView::GetDocument() const { return static_cast<CQuillDoc*>(CView::GetDocument()); }

void CDriveView::OnInitialUpdate() {
  CQuillDoc* document = GetDocument();
  if (document) document->DriveView = this;
  CView::OnInitialUpdate();
  // A repeated call stops here, so the drives are filled in once. initialized_ is set only after
  // the fill, which makes OnUpdate ignore updates that arrive while the drives are still being
  // asked for.
  if (initialized_ || !document) return;
  side_ = document->Side;
  selectFirstFixedDrive_ = true;
  collapsing_ = false;
  FillDrives();
  initialized_ = true;
  updating_ = false;
}

void CDriveView::OnDestroy() {
  COrvexApp* app = OrvexApp();
  CQuillDoc* document = GetDocument();
  if (!app || !document) return;
  (document->Side == kRemoteSide ? app->RemoteWindowOpen : app->LocalWindowOpen) = 0;
  // The loop variable is a reference to the pointer, so the assignment empties the application's
  // slot itself and not a copy.
  for (CQuillDoc*& slot : app->DocumentSlots)
    if (slot == document) slot = nullptr;
  document->DriveView = nullptr;
}

// ---- items ----

constexpr int kImageRole = Qt::UserRole + 1;

bool CDriveView::IsDummy(const QTreeWidgetItem* item) { return item && item->text(0).isEmpty(); }

int CDriveView::ImageOf(const QTreeWidgetItem* item) { return item ? item->data(0, kImageRole).toInt() : -1; }

// Two different pictures stand for a folder and get the shared icon, which opens when selected;
// equal ones give a plain icon. Only `image` is stored for ImageOf(), so a selected folder still
// reports the closed picture.
void CDriveView::SetImage(QTreeWidgetItem* item, Image image, Image selectedImage) {
  // Drawn once: a large folder makes thousands of items.
  static const std::vector<QPixmap> images = ImageList(IDB_TREE_IMAGES);
  static const QIcon folderIcon = [] {
    QIcon icon(images.at(kClosedFolderImage));
    icon.addPixmap(images.at(kOpenFolderImage), QIcon::Selected);
    return icon;
  }();
  item->setIcon(0, selectedImage != image ? folderIcon : QIcon(images.at(image)));
  item->setData(0, kImageRole, int(image));
}

// Climbs from the item to its root, then joins the texts in reverse: "Old", "Data", "C:\" become
// "C:\Data\Old". A null item gives an empty path.
std::string CDriveView::GetItemPath(const QTreeWidgetItem* item) const {
  std::vector<std::string> texts;
  for (; item; item = item->parent()) texts.push_back(item->text(0).toStdString());
  std::string path;
  for (auto text = texts.rbegin(); text != texts.rend(); ++text) path = path.empty() ? *text : JoinPath(path, *text);
  return path;
}

// Takes one component off the path per level and goes down into the child with that text. Only
// children already in the tree can match, so a folder in a branch not yet listed is not found.
QTreeWidgetItem* CDriveView::FindItemByPath(QTreeWidgetItem* start, std::string_view path) const {
  const PathStep step = SplitFirstComponent(path);
  if (step.head.empty() || step.head.size() >= MAX_PATH) return nullptr;
  const QString head = QString::fromStdString(std::string(step.head));
  const int count = start ? start->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = start ? start->child(i) : topLevelItem(i);
    // The comparison is exact, case included: a path has to be spelled as the tree shows it.
    // Synchronize() matches names without regard to case instead.
    if (IsDummy(child) || child->text(0) != head) continue;
    return step.last ? child : FindItemByPath(child, step.rest);
  }
  return nullptr;
}

QTreeWidgetItem* CDriveView::SelectedItem() const { return currentItem(); }

QTreeWidgetItem* CDriveView::ClickedItem() const {
  return clickedPath_.empty() ? nullptr : FindItemByPath(nullptr, clickedPath_);
}

void CDriveView::AddDummy(QTreeWidgetItem* item) {
  // The test makes repeated calls harmless: an item with real children, or with a dummy already,
  // stays as it is.
  if (!item || item->childCount() > 0) return;
  SetImage(new QTreeWidgetItem(item), kClosedFolderImage, kClosedFolderImage);
}

void CDriveView::DeleteChildren(QTreeWidgetItem* item) {
  if (!item) return;
  // If the current item is among the children, Qt makes another one current as they leave, and
  // OnSelChanged() runs for it unless collapsing_ is set.
  qDeleteAll(item->takeChildren());
}

void CDriveView::Select(QTreeWidgetItem* item) {
  if (item) setCurrentItem(item);
}

void CDriveView::CollapseQuietly(QTreeWidgetItem* item) {
  // The former value is put back rather than false, so that a call made within an update does not
  // unmute the handlers too early.
  const bool wasUpdating = std::exchange(updating_, true);
  item->setExpanded(false);
  updating_ = wasUpdating;
}

QTreeWidgetItem* CDriveView::NewRoot(const std::string& root, Image image) {
  auto* item = new QTreeWidgetItem(this, QStringList(QString::fromStdString(root)));
  SetImage(item, image, image);
  return item;
}

QTreeWidgetItem* CDriveView::InsertFolder(QTreeWidgetItem* parent, const std::string& name, bool hasSubfolders) {
  // Created without a parent, because a parent given to the constructor would append the item at
  // once instead of leaving its place to the sorted index.
  auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(name)));
  SetImage(item, kClosedFolderImage, kOpenFolderImage);
  parent->insertChild(SortedInsertIndex(*parent, name), item);
  if (hasSubfolders) AddDummy(item);
  return item;
}

// ---- drives ----

int CDriveView::FillDrives() {
  const unsigned generation = fillGeneration_;
  DWORD linkError = 0;
  const DWORD mask = access_.ListDrives(side_, linkError);
  if (linkError) return 0;
  int inserted = 0;
  for (int drive = 0; drive < 26; ++drive) {
    // Bit 0 stands for A:, so a mask of 20 (bits 2 and 4) lists C: and E:.
    if (!(mask & (DWORD{1} << drive))) continue;
    if (InsertDrive(RootPath(drive))) ++inserted;
    // A rebuild ran while the peer was asked: it lists the drives itself.
    if (fillGeneration_ != generation) break;
  }
  return inserted;
}

bool CDriveView::InsertDrive(const std::string& root) {
  const unsigned generation = fillGeneration_;
  const UINT type = access_.QueryDriveType(side_, root);
  // Drives of other types are not asked and get their expand button whatever they hold.
  bool hasSubfolders = true;
  bool counted = true;
  if (type == DRIVE_FIXED || type == DRIVE_REMOTE || type == DRIVE_RAMDISK) {
    DWORD linkError = 0;
    hasSubfolders = access_.HasSubfolder(side_, root, linkError);
    if (linkError) counted = false;
  }
  // Tested before the root is made: a rebuild that ran during the questions inserts this drive
  // itself, and going on would show it twice.
  if (fillGeneration_ != generation) return false;
  QTreeWidgetItem* item = nullptr;
  switch (type) {
    case DRIVE_REMOVABLE: item = NewRoot(root, kFloppyImage); break;
    case DRIVE_FIXED:
    case DRIVE_REMOTE:
    case DRIVE_RAMDISK: item = NewRoot(root, kHardDiskImage); break;
    case DRIVE_CDROM:
      if (CQuillDoc* document = GetDocument()) document->CdromMask |= DWORD{1} << (root[0] - 'A');
      item = NewRoot(root, kCdromImage);
      break;
    default: return false;  // unknown, no root, or a type no drive has
  }
  if (hasSubfolders) AddDummy(item);
  // The flag is cleared before the selection and the expansion, since both can run the event loop
  // and so come back here. The root is then looked up again because either may have replaced it.
  if (type == DRIVE_FIXED && selectFirstFixedDrive_) {
    selectFirstFixedDrive_ = false;
    Select(item);
    if (FindItemByPath(nullptr, root)) FindItemByPath(nullptr, root)->setExpanded(true);
  }
  // After a link error the root is in the tree all the same, with a button, but the caller does
  // not count it.
  return counted;
}

void CDriveView::RefreshTree() {
  ++fillGeneration_;
  // clear() takes the current item away; muting the selection handler keeps the file list from
  // following whatever becomes current in between.
  collapsing_ = true;
  clear();
  // The list follows the selection the new fill makes.
  collapsing_ = false;
  selectFirstFixedDrive_ = true;
  FillDrives();
}

void CDriveView::UpdateDrives() {
  // The new number stops a fill or an older update that is still waiting for an answer further up
  // the stack; this run adds the drives missing from the tree by its own mask.
  const unsigned generation = ++fillGeneration_;
  DWORD linkError = 0;
  const DWORD mask = access_.ListDrives(side_, linkError);
  if (linkError || fillGeneration_ != generation) return;
  // Goes backwards, so that deleting a root does not shift those still to be tested.
  for (int i = topLevelItemCount() - 1; i >= 0; --i) {
    const std::string root = topLevelItem(i)->text(0).toStdString();
    const int drive = root.empty() ? -1 : root[0] - 'A';
    if (drive < 0 || drive >= 26 || !(mask & (DWORD{1} << drive))) delete topLevelItem(i);
  }
  for (int drive = 0; drive < 26; ++drive) {
    if (!(mask & (DWORD{1} << drive)) || FindItemByPath(nullptr, RootPath(drive))) continue;
    if (!InsertDrive(RootPath(drive)) && fillGeneration_ != generation) return;
    // InsertDrive appends: move the new root to its letter's place.
    QTreeWidgetItem* added = FindItemByPath(nullptr, RootPath(drive));
    if (!added) continue;
    takeTopLevelItem(indexOfTopLevelItem(added));
    // Beside "C:\" and "E:\" a new "D:\" stops at place 1, the first root that does not sort
    // before it.
    int place = 0;
    while (place < topLevelItemCount() && topLevelItem(place)->text(0).toStdString() < RootPath(drive)) ++place;
    insertTopLevelItem(place, added);
  }
}

// ---- listing ----

CDriveView::Listing CDriveView::ListFolders(const std::string& path, bool filtered, States states,
                                            std::vector<FolderEntry>& folders) {
  folders.clear();
  const bool withBatches = states == States::WithBatches;
  const std::string pattern = JoinPath(path, "*.*");
  const bool root = IsRootPattern(pattern);
  WIN32_FIND_DATAA record;
  DWORD linkError = 0;
  const SearchHandle search = access_.FindFirstEntry(side_, pattern, record, linkError);
  if (linkError) return Listing::LinkError;
  if (search == kNoSearch) return Listing::NothingFound;
  // False once a per-folder question met a link error.
  const auto consider = [&](BYTE state) {
    // Files and dot entries leave before any question is asked. Returning true means "go on", not
    // "taken".
    if (!(record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(record.cFileName)) return true;
    if (filtered && ((root && IsRecycledName(record.cFileName)) || !PassesAttributeFilter(*app_, record.dwFileAttributes))) return true;
    if (!withBatches) {
      DWORD questionError = 0;
      state = access_.HasSubfolder(side_, JoinPath(path, record.cFileName), questionError) ? 1 : 0;
      // This error stays out of linkError, so the loop ends early but the result is still Listed,
      // with the folders found so far.
      if (questionError) return false;
    }
    folders.push_back({record.cFileName, state});
    return true;
  };
  bool going = true;
  // A name no folder can hold is never joined into a path nor shown.
  if (UsableEntryName(record.cFileName, sizeof record.cFileName)) {
    BYTE state = 0;
    // The first entry comes from FindFirstEntry(), which brings no state, so it is asked for
    // separately; the later ones get theirs with the batch.
    if (withBatches) {
      state = access_.HasSubfolder(side_, JoinPath(path, record.cFileName), linkError) ? 1 : 0;
      if (linkError) {
        access_.CloseFind(side_, search);
        return Listing::LinkError;
      }
    }
    going = consider(state);
  }
  access_.ResetBatch();
  BYTE state = 0;
  while (going && (withBatches ? access_.NextBatchEntryWithState(side_, search, record, path, state, linkError)
                               : access_.NextBatchEntry(side_, search, record, linkError)))
    going = consider(state);
  // Every end of the loop passes here, so the search is closed after a link error too. The early
  // return above closes its own.
  access_.CloseFind(side_, search);
  return linkError ? Listing::LinkError : Listing::Listed;
}

int CDriveView::ExpandFolder(const std::string& path) {
  std::vector<FolderEntry> folders;
  const Listing listing = ListFolders(path, true, States::WithBatches, folders);
  // Looked up only after the listing, during which the item may have been deleted.
  QTreeWidgetItem* item = FindItemByPath(nullptr, path);
  if (!item) return 0;
  DeleteChildren(item);
  // A drive without a medium, or with nothing on it, keeps its button.
  if (listing == Listing::NothingFound && !item->parent()) AddDummy(item);
  // A link error and an empty result both give 0, and the old children are gone by then.
  // OnItemExpanding() treats 0 as a refusal.
  if (listing != Listing::Listed) return 0;
  SortByName(folders);
  for (const FolderEntry& folder : folders) InsertFolder(item, folder.name, folder.state == 1);
  return static_cast<int>(folders.size());
}

int CDriveView::RefreshFolder(const std::string& path) {
  std::vector<FolderEntry> folders;
  ListFolders(path, false, States::PerFolder, folders);
  QTreeWidgetItem* item = FindItemByPath(nullptr, path);
  if (!item) return 0;
  DeleteChildren(item);
  SortByName(folders);
  for (const FolderEntry& folder : folders) InsertFolder(item, folder.name, folder.state == 1);
  return static_cast<int>(folders.size());
}

// ---- expanding, collapsing, selecting ----

bool CDriveView::OnItemExpanding(QTreeWidgetItem* item) {
  const BusyScope busy(*app_, side_);
  const std::string path = GetItemPath(item);
  DeleteChildren(item);
  if (ExpandFolder(path) > 0) return true;
  // Collapsed quietly because OnItemCollapsing() would delete the children again, including the
  // dummy an empty drive has just received.
  if (QTreeWidgetItem* again = FindItemByPath(nullptr, path)) CollapseQuietly(again);
  return false;
}

void CDriveView::OnItemCollapsing(QTreeWidgetItem* item) {
  const BusyScope busy(*app_, side_);
  const std::string path = GetItemPath(item);
  QTreeWidgetItem* selected = SelectedItem();
  // Worked out before the children are deleted, as the selected item may be one of them.
  const bool selectionInside = selected && selected != item && GetItemPath(selected).starts_with(JoinPath(path, ""));
  collapsing_ = true;
  // The selection below a collapsing folder moves up to it, as its children go.
  if (selectionInside) Select(item);
  DeleteChildren(item);
  collapsing_ = false;
  // The selection handler was muted during the move, so it is called once here, when the tree is
  // settled. Collapsing the selected folder itself also makes the file list show it again.
  if (selectionInside || SelectedItem() == item) OnSelChanged();
  if (!item->parent()) {
    AddDummy(item);
    return;
  }
  DWORD linkError = 0;
  const BOOL hasSubfolders = access_.HasSubfolder(side_, path, linkError);
  if (hasSubfolders && !linkError) AddDummy(FindItemByPath(nullptr, path));
}

void CDriveView::OnSelChanged() {
  if (collapsing_) return;
  QTreeWidgetItem* item = SelectedItem();
  if (!item) return;
  const BusyScope busy(*app_, side_);
  SelectFolder(GetItemPath(item));
}

void CDriveView::SelectFolder(const std::string& path) {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  // Set before the views are told, so that a view reading the document during the update finds the
  // new folder.
  document->CurrentPath = path;
  document->UpdateAllViews(this, 0, &path);
}

// ---- updates ----

void CDriveView::OnUpdate(formkit::CView*, LPARAM, const std::string* pathHint) {
  CQuillDoc* document = GetDocument();
  if (!document || !initialized_) return;
  const BusyScope busy(*app_, side_);
  // Qt may open items by itself in here, for example the parents of a newly selected child. Muted,
  // that does not start a listing that would replace the branch being worked on.
  const bool wasUpdating = std::exchange(updating_, true);

  if (document->SelectChildRequest) {
    document->SelectChildRequest = 0;
    if (QTreeWidgetItem* item = SelectedItem()) {
      const std::string path = GetItemPath(item);
      // A collapsed folder usually holds just a dummy, so its sub-folders are listed first;
      // otherwise the requested child could not be found.
      if (!item->isExpanded()) RefreshBranch(path, 2);
      QTreeWidgetItem* parent = FindItemByPath(nullptr, path);
      if (parent && pathHint && UsableEntryName(pathHint->c_str())) {
        if (QTreeWidgetItem* child = FindItemByPath(parent, *pathHint)) Select(child);
      }
    }
  }

  if (document->RefreshPending) {
    // Taken before anything is listed: a request that comes in meanwhile waits for the next update.
    const bool peer = document->PeerRequest, source = document->RefreshSource, target = document->RefreshTarget;
    document->RefreshPending = document->PeerRequest = document->RefreshSource = document->RefreshTarget = 0;
    const formkit::WaitCursor wait;
    if (peer) {
      // Copied, because the syncs below can run the event loop, and a new report could change the
      // application's strings meanwhile.
      const std::string sourcePath = app_->RefreshPath, targetPath = app_->RefreshName;
      if (source && FindItemByPath(nullptr, sourcePath)) SyncBranch(sourcePath);
      if (target && FindItemByPath(nullptr, targetPath)) SyncBranchDeep(targetPath);
    } else {
      const std::string sourceParent = document->SourceParentPath, targetPath = app_->TargetPath;
      if (source && FindItemByPath(nullptr, sourceParent)) SyncBranch(sourceParent);
      // TargetPath belongs to the application, not to this document, and is used only while both
      // carry the same stamp.
      if (target && document->Stamp == app_->TargetStamp && FindItemByPath(nullptr, targetPath))
        SyncBranchDeep(targetPath);
    }
  }
  updating_ = wasUpdating;
}

void CDriveView::RefreshBranch(const std::string& path, int mode) {
  QTreeWidgetItem* item = FindItemByPath(nullptr, path);
  if (!item) return;
  DeleteChildren(item);
  if (mode == 2) {
    RefreshFolder(path);
    return;
  }
  // A drive gets its button back without a question; any other folder is asked first and stays
  // without one after a link error.
  if (!item->parent()) {
    AddDummy(item);
    return;
  }
  DWORD linkError = 0;
  if (access_.HasSubfolder(side_, path, linkError) && !linkError) AddDummy(FindItemByPath(nullptr, path));
}

void CDriveView::SyncBranch(const std::string& path) { Synchronize(path, false); }

void CDriveView::SyncBranchDeep(const std::string& path) { Synchronize(path, true); }

void CDriveView::Synchronize(const std::string& path, bool deep) {
  DWORD linkError = 0;
  const BOOL hasSubfolders = access_.HasSubfolder(side_, path, linkError);
  // With no answer from the peer the branch stays as shown, rather than being emptied on a guess.
  if (linkError) return;
  QTreeWidgetItem* item = FindItemByPath(nullptr, path);
  if (!item) return;
  // A collapsed folder needs no listing, only the right button. This also bounds a deep sync: it
  // goes on below expanded folders only.
  if (!item->isExpanded()) {
    if (hasSubfolders)
      AddDummy(item);
    else
      DeleteChildren(item);
    return;
  }
  std::vector<FolderEntry> folders;
  const Listing listing = ListFolders(path, false, States::WithBatches, folders);
  if (listing == Listing::LinkError) return;
  item = FindItemByPath(nullptr, path);
  if (!item) return;
  // Only a drive is treated this way. For any other folder an empty result runs on with no
  // entries, and all its children are removed.
  if (listing == Listing::NothingFound && !item->parent()) {
    // An empty drive: it collapses once this handler is over and keeps its button.
    Select(item);
    QMetaObject::invokeMethod(
        this,
        [this, path] {
          if (QTreeWidgetItem* root = FindItemByPath(nullptr, path)) root->setExpanded(false);
        },
        Qt::QueuedConnection);
    DeleteChildren(item);
    AddDummy(item);
    return;
  }
  // One mark per child, kept in line with the tree. With children A and C and a listing of A and
  // B, the marks start as {no, no}, A gives {yes, no}, B is inserted at 1 and gives {yes, yes,
  // no}, and C is then removed. Matched items are kept, so their expanded branches survive.
  std::vector<bool> seen(item->childCount(), false);
  for (const FolderEntry& folder : folders) {
    const int found = FindChildIgnoringCase(*item, folder.name);
    if (found >= 0) {
      seen[found] = true;
      continue;
    }
    QTreeWidgetItem* added = InsertFolder(item, folder.name, folder.state == 1);
    seen.insert(seen.begin() + item->indexOfChild(added), true);
  }
  // Backwards, so that the marks of the remaining children keep their indexes.
  for (int i = item->childCount() - 1; i >= 0; --i)
    if (!seen[i]) delete item->takeChild(i);
  if (!deep) return;
  // The paths are collected before the first descent, because each one may run the event loop and
  // change or delete these items.
  std::vector<std::string> children;
  for (int i = 0; i < item->childCount(); ++i) children.push_back(JoinPath(path, item->child(i)->text(0).toStdString()));
  for (const std::string& child : children) SyncBranchDeep(child);
}

}  // namespace orvex
