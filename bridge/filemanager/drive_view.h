// CDriveView: the drive and folder tree of a machine window, on the left of its splitter. The
// drives of its side are the roots; a folder's children are listed only when it expands, and an
// unlisted folder with sub-folders carries one dummy child (text "") for its expand button.
// Selecting a folder makes the file list show it. The tree deletes and creates folders, takes the
// Cut, Copy and Delete commands for one folder, judges drops, and keeps its expanded branches in
// step after every operation and every change the peer reports.
//
// Listings with the peer run the event loop, which may delete any item (a refresh, an event of the
// peer, a collapse). No item is kept across a call that lists or asks the peer: the view keeps
// folder paths and finds the item again afterwards; a path no longer shown means nothing to do.
#pragma once

#include <QTreeWidget>
#include <string>
#include <string_view>
#include <vector>

#include "file_access.h"
#include "formkit/drop_target.h"
#include "formkit/mfc_doc_view.h"

namespace orvex {

class CQuillDoc;
class COrvexApp;


class CDriveView : public QTreeWidget, public formkit::CView {
 public:
  // The pictures of bitmap 132.
  enum Image { kHardDiskImage, kFloppyImage, kCdromImage, kClosedFolderImage, kOpenFolderImage };

  explicit CDriveView(QWidget* parent = nullptr);

  QWidget* ViewWidget() override { return this; }
  CQuillDoc* GetDocument() const;
  void OnInitialUpdate() override;
  // A select-child request of the file list, or the refresh requests of an operation or the peer.
  void OnUpdate(formkit::CView* sender, LPARAM hint, const std::string* pathHint) override;
  // Clears the side's window flag and the document's slot.
  void OnDestroy() override;

  LONG Side() const { return side_; }

  // ---- the tree ----
  // Lists the drives as roots; the number inserted.
  int FillDrives();
  // Option > Refresh: every item goes and the drives are listed again.
  void RefreshTree();
  // A peer's change report: drives gone lose their root, new ones are inserted in letter order,
  // and every other branch stays as it is.
  void UpdateDrives();
  // The texts from the root down, joined into a path.
  std::string GetItemPath(const QTreeWidgetItem* item) const;
  // The item shown for `path` below `start` (the roots when null); null when none is. A dummy
  // never matches, nor does an empty component.
  QTreeWidgetItem* FindItemByPath(QTreeWidgetItem* start, std::string_view path) const;
  // The document's current folder becomes `path` and the file list shows it.
  virtual void SelectFolder(const std::string& path);
  // Bring the branch of `path` up to date without collapsing it: one level, or every level below.
  void SyncBranch(const std::string& path);
  void SyncBranchDeep(const std::string& path);

  // The handlers of an expansion and a collapse (Qt has already expanded or collapsed the item);
  // an expansion that inserts nothing is refused and the item collapses again. False when refused.
  bool OnItemExpanding(QTreeWidgetItem* item);
  void OnItemCollapsing(QTreeWidgetItem* item);
  void OnSelChanged();

  QTreeWidgetItem* SelectedItem() const;
  // The item of the last right click, while it is still shown.
  QTreeWidgetItem* ClickedItem() const;
  static bool IsDummy(const QTreeWidgetItem* item);
  // The picture of bitmap 132 an item shows.
  static int ImageOf(const QTreeWidgetItem* item);

  // ---- commands ----
  // The pop-up menu for the item at `position` (viewport coordinates); the menu runs modally.
  void OnRClick(const QPoint& position);
  // Delete of the selected item (`popup` false) or the clicked one.
  void DoDelete(bool popup);
  void OnNewFolder();

  // ---- dropping (tests call these directly) ----
  DWORD OnDragEnter(DWORD keyState, const QPoint& point);
  DWORD OnDragOver(DWORD keyState, const QPoint& point);
  void OnDragLeave();
  // True when the drop was taken; the operation runs in the drag source afterwards.
  bool OnDrop(DWORD effect, const QPoint& point);

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  // A right click leaves the selection where it was: the pop-up menu acts on the clicked item.
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct FolderEntry {
    std::string name;
    BYTE state = 0;  // 1: the folder has sub-folders
  };
  enum class Listing { Listed, NothingFound, LinkError };
  // Where a listed folder's state comes from: with the listing's batches, or one question per folder.
  enum class States { WithBatches, PerFolder };
  // The folders of `path` in the order listed; `filtered` applies the "RECYCLED" rule of a root and
  // the attribute filters. A link error of a per-folder question ends the listing with what it has.
  Listing ListFolders(const std::string& path, bool filtered, States states, std::vector<FolderEntry>& folders);
  // Lists `path` and puts its folders under the item shown for it; the number inserted.
  int ExpandFolder(const std::string& path);
  // As ExpandFolder, without filters, asking for each folder's sub-folders one by one.
  int RefreshFolder(const std::string& path);
  // Deletes the children of `path`'s item, then re-lists it (mode 2) or gives it back its dummy.
  void RefreshBranch(const std::string& path, int mode);
  void Synchronize(const std::string& path, bool deep);
  // A root for `root` by its drive type; false when it was not inserted or not counted.
  bool InsertDrive(const std::string& root);
  QTreeWidgetItem* NewRoot(const std::string& root, Image image);
  // A folder item among `parent`'s children in name order, with a dummy when `hasSubfolders`.
  QTreeWidgetItem* InsertFolder(QTreeWidgetItem* parent, const std::string& name, bool hasSubfolders);
  // A dummy child, only for an item without children.
  static void AddDummy(QTreeWidgetItem* item);
  static void SetImage(QTreeWidgetItem* item, Image image, Image selectedImage);
  static void DeleteChildren(QTreeWidgetItem* item);
  void Select(QTreeWidgetItem* item);
  // Collapses `item` without its handler running.
  void CollapseQuietly(QTreeWidgetItem* item);
  void RegisterCommands();
  void CutOrCopy(LONG copyMode, bool popup);
  // The item a command acts on: the clicked one for the pop-up commands, else the selection.
  QTreeWidgetItem* CommandItem(bool popup) const;
  void UpdateHasParent(formkit::CCmdUI& ui, bool popup) const;

  COrvexApp* app_ = nullptr;
  FileAccess access_;
  LONG side_ = 0;
  bool initialized_ = false;
  bool selectFirstFixedDrive_ = false;
  bool updating_ = false;
  bool collapsing_ = false;
  // Counts rebuilds of the drive list: a fill that finds it changed after a call stops.
  unsigned fillGeneration_ = 0;
  std::string clickedPath_;
};

}  // namespace orvex
