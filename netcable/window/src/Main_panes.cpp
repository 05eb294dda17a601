// The two panes: listing a folder or the drives, going back and opening, sorting, the selection,
// and the way the remote pane follows the link. Everything from the peer is shown as plain text.
#include <QAction>
#include <algorithm>
#include <optional>

#include "folder_items_feed.h"
#include "formkit/error_boundary.h"
#include "formkit/file_routines.h"
#include "formkit/wait_cursor.h"
#include "main_pane.h"
#include "norvalis/file_time_text.h"
#include "norvalis/image_list.h"
#include "norvalis/message_dialogs.h"
#include "norvalis/pane_texts.h"
#include "norvalis/pictures.h"
#include "norvalis/remote_commands.h"
#include "win32/files.h"

namespace norvalis {
namespace {

constexpr char kBrowsingNote[] = "Browsing remote's directory data ....";
constexpr int kRightArrow = 39;
constexpr int kDriveLetters = 26;

std::vector<TListColumn> FileColumns() {
  return {{"Name", Qt::AlignLeft}, {"Size", Qt::AlignRight}, {"Modified", Qt::AlignLeft}};
}

std::vector<TListColumn> DriveColumns() {
  return {{"Name", Qt::AlignLeft}, {"Type", Qt::AlignLeft}, {"Disksize", Qt::AlignRight}, {"Free Space", Qt::AlignLeft}};
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// An index past the end gives an empty string, so callers can test the sub-items of folder rows
// and drive rows alike without checking which kind they hold.
std::string SubItem(const TListItem& item, int index) {
  return index < item.SubItems.size() ? item.SubItems[index].toStdString() : std::string();
}

// The entries of a local folder search, as the peer would send them.
void AddLocalEntries(const std::string& pattern, FolderItems& items) {
  formkit::TSearchRec found;
  // A search that finds nothing leaves the items empty and returns early, since there is no open
  // search to close.
  if (formkit::FindFirst(pattern, kListingMask, found) != 0) return;
  char time[kFileTimeTextRoom];
  do {
    items.Add(found.Name, found.Size, static_cast<std::uint32_t>(found.Attr),
              FileTimeText(found.FindData.ftLastWriteTime, time));
  } while (formkit::FindNext(found) == 0);
  formkit::FindClose(found);
}

// Sorts by sub-item `k` as CompareListItems orders, ties kept in place.
void SortItems(TListView& list, int k) { list.Reorder(SortOrder(list.Items(), k)); }

}  // namespace

// Bundles what the shared pane code needs. The path and the caches are references to the window's
// own members, so a function that takes a const Pane& still moves the pane when it writes
// pane.path.
TMainForm::Pane TMainForm::LocalPane() {
  return {false, *files, *ComboBox1, *SpeedButton8, *StatusBar1, LocalPath, LocalDriveMask, LocalDriveCache,
          ComboDrawCache1, &TMainForm::Panel1Enter, &TMainForm::EnableSendToRemote};
}

TMainForm::Pane TMainForm::RemotePane() {
  return {true, *ListView2, *ComboBox2, *SpeedButton9, *StatusBar2, RemotePath, RemoteDriveMask, RemoteDriveCache,
          ComboDrawCache2, &TMainForm::Panel2Enter, &TMainForm::EnableSendToLocal};
}

void TMainForm::WirePanes() {
  files->OnDblClick = [this] { filesDblClick(); };
  files->OnKeyUp = [this](int key) { filesKeyUp(key); };
  files->OnColumnClick = [this](int column) { filesColumnClick(column); };
  files->OnClick = [this] { filesClick(); };
  files->OnChange = [this] { filesChange(); };
  ListView2->OnDblClick = [this] { ListView2DblClick(); };
  ListView2->OnKeyUp = [this](int key) { ListView2KeyUp(key); };
  ListView2->OnColumnClick = [this](int column) { ListView2ColumnClick(column); };
  ListView2->OnClick = [this] { ListView2Click(); };
  ListView2->OnChange = [this] { ListView2Change(); };
  for (TListView* list : {files, ListView2}) list->SetDragAutomatic(true);
  formkit::Connect(SpeedButton8, &QToolButton::clicked, this, [this] { SpeedButton8Click(); });
  formkit::Connect(SpeedButton9, &QToolButton::clicked, this, [this] { SpeedButton9Click(); });
  ComboBox1->OnDrawItem = [this](formkit::Canvas& canvas, int index, const QRect& rect, bool selected) {
    ComboBox1DrawItem(canvas, index, rect, selected);
  };
  ComboBox2->OnDrawItem = [this](formkit::Canvas& canvas, int index, const QRect& rect, bool selected) {
    ComboBox2DrawItem(canvas, index, rect, selected);
  };
  ComboBox1->OnChange = [this] { ComboBox1Change(); };
  ComboBox2->OnChange = [this] { ComboBox2Change(); };
}

void TMainForm::setcolumnforfiles0() { files->SetColumns(FileColumns()); }
void TMainForm::setcolumnforfiles() { ListView2->SetColumns(FileColumns()); }
void TMainForm::setcolumnfordrives0() { files->SetColumns(DriveColumns()); }
void TMainForm::setcolumnfordrives() { ListView2->SetColumns(DriveColumns()); }

// Forces fresh data at the next use: stale drive entries are asked for again by ListDrives, and
// DrawPathBoxItem grows the emptied drawing caches when it next paints.
void TMainForm::ResetPaneCaches() {
  for (auto* cache : {&LocalDriveCache, &RemoteDriveCache})
    for (DriveInfo& info : *cache) info.Stale = true;
  ComboDrawCache1.clear();
  ComboDrawCache2.clear();
}

void TMainForm::LoadSystemImageLists() {
  SHFILEINFOA info{};
  const auto wrap = [this](const char* name, int size) {
    auto* list = new TImageList(size, size, this);
    list->setObjectName(name);
    for (int index = 0; index < win32::kSystemIconCount; ++index) list->Add(SystemIconPicture(index, size));
    return list;
  };
  // A list is built only if the shell call returns the expected handle. Otherwise the pointer
  // keeps its earlier value, which is why DrawPathBoxItem tests for a null list.
  if (SHGetFileInfoA("", 0, &info, sizeof info, SHGFI_SYSICONINDEX) == win32::kSystemLargeImageList)
    SystemLargeImages = wrap("SystemLargeImages", 32);
  if (SHGetFileInfoA("", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON) == win32::kSystemSmallImageList)
    SystemSmallImages = wrap("SystemSmallImages", 16);
}

bool TMainForm::getinfo0(const std::string& path, SHFILEINFOA& info) {
  return SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, kPaneInfoFlags) != 0;
}

// False means that the link is lost, not that the path has no information; ListDrives gives up its
// listing on it.
bool TMainForm::getinfo(const std::string& path, SHFILEINFOA& info) {
  return !remote_->RemoteFileInfo(path, 0, info).linkLost();
}

void TMainForm::setfiles0() { ListFolder(LocalPane()); }
void TMainForm::setfiles() { ListFolder(RemotePane()); }
void TMainForm::setdrives0() { ListDrives(LocalPane()); }
void TMainForm::setdrives() { ListDrives(RemotePane()); }

// Lists pane.path into the pane, or the drives if the path is the word "Drives". It returns false
// only when the link was lost and Button5Click has already run, so a caller must then stop at
// once. A busy link returns true.
bool TMainForm::ListFolder(const Pane& pane) {
  if (pane.path == "Drives") {
    const TImageList* small = pane.remote ? ImageList4 : SystemSmallImages;
    const TImageList* large = pane.remote ? ImageList4 : SystemLargeImages;
    pane.list.SetSmallImages(small);
    pane.list.SetLargeImages(large);
    return ListDrives(pane);
  }
  // Paths are kept with a trailing backslash, so "c:\temp" becomes "c:\temp\". The search pattern
  // is appended directly to it, and GoBack relies on it to find the level above.
  if (pane.path.empty() || pane.path.back() != '\\') pane.path += '\\';
  formkit::WaitCursor busy;
  // Each batch becomes items (and their sort keys), on a thread of their own, while the next is on
  // its way; the list takes them all, sorted by kind and name, at the end.
  FolderItems items(pane.path);
  if (!pane.remote) {
    AddLocalEntries(pane.path + "*.*", items);
  } else {
    StatusLine->SetSimpleText(kBrowsingNote);
    // From here until Finish the feed's thread fills `items`, so this thread must not touch them.
    // The feed is declared after `items` and is therefore destroyed first; its destructor joins
    // the thread before the items go.
    FolderItemsFeed feed(items);
    // The callback only queues a batch, so reading the next one from the link does not wait for
    // the items to be made.
    const auto listed = remote_->RemoteListFolder(pane.path + "*.*", kListingMask,
                                                  [&](std::vector<ListingEntry>&& batch) { feed.Add(std::move(batch)); });
    // Must come before anything reads `items`. It also runs when the link was lost, so the thread
    // has ended before the early returns.
    feed.Finish();
    StatusLine->SetSimpleText(QString());
    if (listed.status == CallStatus::Busy) return true;  // nothing was asked: the pane stays as it was
    if (listed.linkLost()) {
      Button5Click();  // no half listing is ever shown as complete
      return false;
    }
  }
  pane.list.SetSmallImages(ImageList3);
  pane.list.SetLargeImages(ImageList2);
  pane.back.setEnabled(true);
  // Read before Assign replaces the entries, because afterwards the old selection can no longer be
  // counted.
  const bool hadSelection = pane.list.SelCount() > 0;
  pane.list.BeginUpdate();
  // The list is filled in vsList style and then gets its earlier style back, all between
  // BeginUpdate and EndUpdate, so the view the user chose survives the listing.
  const TViewStyle remembered = pane.list.ViewStyle();
  pane.list.SetViewStyle(TViewStyle::vsList);
  pane.list.Assign(items.Take());
  pane.list.SetColumns(FileColumns());
  // Read after Take has handed the items over, so the total must not depend on the items still
  // being there.
  const std::int64_t total = items.totalBytes();
  pane.list.SetViewStyle(remembered);
  pane.list.EndUpdate();
  pane.status.SetPanelText(0, QString::number(pane.list.Count()) + " Object(s)");
  pane.status.SetPanelText(1, Text(SizeText(total)));
  RebuildPathBox(pane);
  if (hadSelection) ShowSelection(pane);  // what was selected went with the old entries
  return true;
}

// Collects every row first and only then changes the list. A link lost halfway leaves the old rows
// in place instead of a partial drive list. Returns false only for a lost link, after Button5Click
// has run.
bool TMainForm::ListDrives(const Pane& pane) {
  const auto linkGone = [this] {
    Button5Click();
    return false;
  };
  pane.back.setEnabled(false);
  formkit::WaitCursor busy;
  std::vector<TListItem> items;
  for (int bit = 0; bit < kDriveLetters; ++bit) {
    // Bit 0 stands for A, bit 1 for B and so on: a mask of 12 (binary 1100) lists C and D.
    if (!(pane.mask & (DWORD{1} << bit))) continue;
    const char letter = static_cast<char>('A' + bit);
    const std::string root = std::string(1, letter) + ":\\";
    std::int64_t type = DRIVE_UNKNOWN;
    if (pane.remote) {
      const auto asked = remote_->RemoteDriveType(root);
      if (asked.linkLost()) return linkGone();
      type = asked.value;
    } else {
      type = GetDriveTypeA(root.c_str());
    }
    DriveInfo& info = pane.drives[static_cast<std::size_t>(bit)];
    // The drive type is asked at every listing, but the names and the icon are fetched only for a
    // stale entry, which saves a remote call per drive.
    if (info.Stale) {
      SHFILEINFOA shell{};
      if (pane.remote) {
        if (!getinfo(root, shell)) return linkGone();
      } else {
        getinfo0(root, shell);
      }
      info.DisplayName = shell.szDisplayName;
      info.TypeName = shell.szTypeName;
      // The peer's icon index means nothing here: its drive type picks the picture.
      info.IconIndex = pane.remote ? DriveTypeImage(type) : shell.iIcon;
      info.Stale = false;
    }
    std::string size, free;
    // Drives A and B are not asked for their size; both texts stay empty.
    if (letter != 'A' && letter != 'B') {
      if (pane.remote) {
        // Disk calls count drives from 1 where the mask counts from 0, so C is bit 2 here and
        // drive 3 there.
        const auto diskSize = remote_->RemoteDiskSize(bit + 1);
        // If the first call lost the link, the second is not made. The failed result is carried
        // over, so the one test below covers both calls.
        const auto diskFree = diskSize.linkLost() ? diskSize : remote_->RemoteDiskFree(bit + 1);
        if (diskFree.linkLost()) return linkGone();
        size = SizeText(diskSize.value);
        free = SizeText(diskFree.value);
      } else {
        size = SizeText(formkit::DiskSize(bit + 1));
        free = SizeText(formkit::DiskFree(bit + 1));
      }
    }
    // The order of the sub-items matters: OpenSelected recognises a drive by "drive" at index 3
    // and takes the root to open from index 4.
    items.push_back({Text(info.DisplayName), pane.remote ? DriveTypeImage(type) : info.IconIndex,
                     {Text(DriveTypeText(type)), Text(size), Text(free), "drive", Text(root)}});
  }
  const bool hadSelection = pane.list.SelCount() > 0;
  pane.list.BeginUpdate();
  pane.list.Clear();
  pane.list.SetColumns(DriveColumns());
  for (TListItem& item : items) pane.list.Add(std::move(item));
  pane.list.EndUpdate();
  pane.status.SetPanelText(0, QString::number(pane.list.Count()) + " Object(s)");
  pane.status.SetPanelText(1, QString());
  RebuildPathBox(pane);
  if (hadSelection) ShowSelection(pane);
  return true;
}

void TMainForm::Button2Click() {
  // A new peer may have other drives under the same letters.
  for (DriveInfo& info : RemoteDriveCache) info.Stale = true;
  const auto drives = remote_->RemoteDrives();
  if (drives.status == CallStatus::Busy) return;
  if (drives.linkLost()) return Button5Click();
  // Has to be set before the listing, since ListDrives walks this mask to decide which letters to
  // ask about.
  RemoteDriveMask = drives.value;
  RemotePath = "Drives";
  if (!ListFolder(RemotePane())) return;
  files->SetViewStyle(TViewStyle::vsReport);
  ListView2->SetViewStyle(TViewStyle::vsReport);
  RemotePath = "c:\\";
  if (!ListFolder(RemotePane())) return;
  setcolumnforfiles();
  Remote1->setEnabled(true);
  ConnectRemote1->setEnabled(true);
}

// Moves the pane one level up and lists it. From "c:\a\b\" it goes to "c:\a\", from there to
// "c:\", and from a drive root to "Drives", where it stops.
void TMainForm::GoBack(const Pane& pane) {
  (this->*pane.enter)();
  std::string& path = pane.path;
  if (path == "Drives") return;
  // In a root such as "c:\" the colon is the last character but one. The length test keeps the
  // index from running below zero.
  if (path.size() >= 2 && path[path.size() - 2] == ':') {
    path = "Drives";
  } else {
    // Drops the trailing backslash first; without that the loop below would stop at once and the
    // path would not change.
    path.pop_back();
    while (!path.empty() && path.back() != '\\') path.pop_back();
    if (path.empty()) path = "Drives";  // no level above: the drive list
  }
  ListFolder(pane);
  pane.list.setFocus();
}

// Has three answers: yes, no, or none when the link is busy or lost. For a lost link Button5Click
// has already run, so a caller without an answer just returns.
std::optional<bool> TMainForm::FolderExists(const Pane& pane, const std::string& path) {
  if (!pane.remote) return formkit::DirectoryExists(path);
  const auto exists = remote_->RemoteFolderExists(path);
  if (exists.status == CallStatus::Busy) return std::nullopt;
  if (exists.linkLost()) {
    Button5Click();
    return std::nullopt;
  }
  return exists.value;
}

// Opens the first selected entry only. Folder rows keep the kind in sub-item 2 and the path in
// sub-item 3; drive rows have "drive" in sub-item 3 and the root in sub-item 4. Anything else
// counts as a file and gets its information shown.
void TMainForm::OpenSelected(const Pane& pane) {
  const std::vector<int> selected = pane.list.SelectedIndexes();
  if (selected.empty()) return;
  // A copy, because ListFolder replaces the list's entries while values from this one may still be
  // needed.
  const TListItem item = pane.list.Item(selected.front());
  if (SubItem(item, 2) == "dir") {
    pane.path = SubItem(item, 3);
    ListFolder(pane);
  } else if (SubItem(item, 3) == "drive") {
    const std::string root = SubItem(item, 4);
    // A drive can be listed and still be unreadable, for instance with no disk in it, so its root
    // is tested before the pane moves there.
    const std::optional<bool> exists = FolderExists(pane, root);
    if (!exists) return;
    if (*exists) {
      pane.path = root;
      ListFolder(pane);
    } else {
      ShowMessage("No Access to " + item.Caption.toStdString() + " .");
    }
  } else if (pane.remote) {
    RemoteItemInfo(SubItem(item, 3), SubItem(item, 2));
  } else {
    LocalItemInfo(SubItem(item, 3), SubItem(item, 2));
  }
}

void TMainForm::SortPane(const Pane& pane, int column) {
  if (pane.path == "Drives") return;
  // Maps a column to the sub-item it sorts by. Size is column 1 but sub-item 0, because the
  // caption is not a sub-item; the Name column sorts by sub-item 2, the kind. Drive rows are laid
  // out differently, hence the early return for "Drives".
  static constexpr int kSubItemOfColumn[] = {2, 0, 1};
  if (column < 0 || column >= 3) return;
  SortItems(pane.list, kSubItemOfColumn[column]);
}

// Both panes write to the same label, so it holds the path clicked last in either. A click that
// selects nothing leaves the earlier text.
void TMainForm::TakeClickedPath(const Pane& pane) {
  (this->*pane.enter)();
  // A click on empty space leaves nothing selected to take.
  const std::vector<int> selected = pane.list.SelectedIndexes();
  if (!selected.empty()) fLabel1->setText(Text(SubItem(pane.list.Item(selected.front()), 3)));
}

// Runs on every selection change and after a listing that removed a selection. Sending is enabled
// only with at least one entry selected and the link up; engine_ is tested first because it may be
// null.
void TMainForm::ShowSelection(const Pane& pane) {
  const int count = pane.list.SelCount();
  pane.status.SetPanelText(2, QString::number(count) + " Objects Selected");
  (this->*pane.enableSend)(count >= 1 && engine_ && engine_->LinkUp);
}

void TMainForm::SpeedButton8Click() { GoBack(LocalPane()); }
void TMainForm::SpeedButton9Click() { GoBack(RemotePane()); }
void TMainForm::filesDblClick() { OpenSelected(LocalPane()); }
void TMainForm::ListView2DblClick() { OpenSelected(RemotePane()); }
void TMainForm::filesKeyUp(int key) {
  // The right arrow key opens the selected entry just as a double click does.
  if (key == kRightArrow) filesDblClick();
}
void TMainForm::ListView2KeyUp(int key) {
  if (key == kRightArrow) ListView2DblClick();
}
void TMainForm::filesColumnClick(int column) { SortPane(LocalPane(), column); }
void TMainForm::ListView2ColumnClick(int column) { SortPane(RemotePane(), column); }
void TMainForm::filesClick() { TakeClickedPath(LocalPane()); }
void TMainForm::ListView2Click() { TakeClickedPath(RemotePane()); }
void TMainForm::filesChange() { ShowSelection(LocalPane()); }
void TMainForm::ListView2Change() { ShowSelection(RemotePane()); }

}  // namespace norvalis
