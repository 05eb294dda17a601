// CDriveView's commands: Cut, Copy and Delete of one folder, New Folder, the pop-up menu, the
// Delete key, and what a drag over the tree may do.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>

#include "clipboard_commands.h"
#include "dialogs/new_folder_dialog.h"
#include "dialogs/progress_dialog.h"
#include "drive_view.h"
#include "drive_view_support.h"
#include "file_view.h"
#include "operation_refresh.h"
#include "operation_start.h"
#include "orvex_app.h"
#include "orvex_messages.h"
#include "orvex_resources.h"
#include "quill_doc.h"
#include "ui/message_box.h"
#include "win32/files.h"

namespace orvex {
namespace {

constexpr UINT kKeyDelete = 46;

}  // namespace

// Each command body is written once as a lambda taking fromPopup, and two wrappers turn it into
// its Edit menu and pop-up forms. The wrappers keep their own copy of the body, since the handlers
// run after this method has returned.
void CDriveView::RegisterCommands() {
  formkit::CommandMap& commands = Commands();
  const auto editMenu = [this](auto run) {
    return [this, run] {
      app_->PopupOrigin = 0;
      run(false);
    };
  };
  const auto popup = [this](auto run) {
    return [this, run] {
      run(true);
      // The origin lasts as long as the command it was set for.
      app_->PopupOrigin = 0;
    };
  };
  const auto cut = [this](bool fromPopup) { CutOrCopy(kClipCut, fromPopup); };
  const auto copy = [this](bool fromPopup) { CutOrCopy(kClipCopy, fromPopup); };
  const auto remove = [this](bool fromPopup) {
    DoDelete(fromPopup);
    app_->Clipboard.Clear();
  };
  commands.OnCommand(ID_EDIT_CUT, editMenu(cut));
  commands.OnCommand(ID_EDIT_COPY, editMenu(copy));
  commands.OnCommand(ID_EDIT_DELETE, editMenu(remove));
  commands.OnCommand(ID_POPUP_CUT, popup(cut));
  commands.OnCommand(ID_POPUP_COPY, popup(copy));
  commands.OnCommand(ID_POPUP_DELETE, popup(remove));
  commands.OnCommand(ID_FILE_NEW_FOLDER, [this] { OnNewFolder(); });

  // The update handlers must look at the same item as the commands they guard: the selection for
  // the Edit ids, the clicked item for the pop-up ids.
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_DELETE})
    commands.OnUpdate(id, [this](formkit::CCmdUI& ui) { UpdateHasParent(ui, false); });
  for (UINT id : {ID_POPUP_CUT, ID_POPUP_COPY, ID_POPUP_DELETE})
    commands.OnUpdate(id, [this](formkit::CCmdUI& ui) { UpdateHasParent(ui, true); });
  for (UINT id : {ID_EDIT_PASTE, ID_POPUP_PASTE})
    commands.OnUpdate(id, [this](formkit::CCmdUI& ui) { ui.Enable(app_->Clipboard.Side() != ClipboardList::kNoSide); });
  for (UINT id : {ID_FILE_PRINT_FILE, ID_FILE_VIEW})
    commands.OnUpdate(id, [](formkit::CCmdUI& ui) { ui.Enable(false); });
}

// A right press does not move the selection, so the clicked item and the selected one can differ,
// and each caller has to say which it means.
QTreeWidgetItem* CDriveView::CommandItem(bool popup) const { return popup ? ClickedItem() : SelectedItem(); }

void CDriveView::UpdateHasParent(formkit::CCmdUI& ui, bool popup) const {
  // For the pop-up a missing item disables the command. A drive has no parent and is disabled in
  // both cases.
  QTreeWidgetItem* item = CommandItem(popup);
  // Nothing selected leaves the state as it is.
  if (item || popup) ui.Enable(item && item->parent());
}

void CDriveView::CutOrCopy(LONG copyMode, bool popup) {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  const BusyScope busy(*app_, side_);
  // Stays empty when there is no item, and the call below is made all the same. A drive is passed
  // with an empty parent path.
  std::optional<TreeItemPaths> paths;
  if (QTreeWidgetItem* item = CommandItem(popup))
    paths = TreeItemPaths{GetItemPath(item), item->parent() ? GetItemPath(item->parent()) : std::string()};
  CutOrCopyTreeItem(*app_, app_->Clipboard, *document, paths, copyMode,
                    popup ? CommandOrigin::Popup : CommandOrigin::EditMenu);
}

void CDriveView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete || event->nativeVirtualKey() == kKeyDelete) {
    // The key acts on the selection, whatever a dismissed pop-up menu left.
    DoDelete(false);
    return;
  }
  QTreeWidget::keyReleaseEvent(event);
}

// The tree's own handler would select the item under a right press. Swallowing the press keeps the
// selection, and contextMenuEvent opens the menu separately.
void CDriveView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void CDriveView::contextMenuEvent(QContextMenuEvent* event) { OnRClick(event->pos()); }

void CDriveView::OnRClick(const QPoint& position) {
  QTreeWidgetItem* item = itemAt(position);
  if (!item || IsDummy(item)) return;
  const BusyScope busy(*app_, side_);
  // Has to be set before UpdateActions, whose handlers for the pop-up ids ask CommandItem for the
  // clicked item.
  clickedPath_ = GetItemPath(item);
  app_->PopupOrigin = 1;
  QMenu menu(this);
  menu.setObjectName("TreePopupMenu");
  for (const formkit::MenuItemEntry& entry : kTreePopupMenu.popups[0].items) {
    QAction* action = menu.addAction(QString::fromUtf8(entry.text.data(), int(entry.text.size())));
    Commands().Bind(action, entry.id, this);
  }
  Commands().UpdateActions();
  // The event position is relative to the viewport, not to the widget with its frame, so the
  // viewport maps it to the screen.
  menu.exec(viewport()->mapToGlobal(position));
}

// Asks first, then measures, deletes and refreshes. There is no return between
// BeginRemoteOperation and EndRemoteOperation, which keeps the pair balanced; a new early exit
// there would break it.
void CDriveView::DoDelete(bool popup) {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  const BusyScope busy(*app_, side_);
  QTreeWidgetItem* item = CommandItem(popup);
  if (!item) {
    OrvexMessageBox(this, "Item null in DoDelete()", MB_OK);
    return;
  }
  if (!item->parent()) {
    OrvexMessageBox(this, LoadString(IDS_CANNOT_DELETE_DRIVES), MB_OK);
    return;
  }
  // Taken before the prompt, so that nothing after it reads the item again. For C:\Docs\Old the
  // name is Old and the parent C:\Docs.
  const std::string name = item->text(0).toStdString();
  const std::string path = GetItemPath(item);
  const std::string parentPath = GetItemPath(item->parent());
  if (OrvexMessageBox(this, LoadString(IDS_DELETE_FOLDER) + name + "\"?", MB_YESNO) != IDYES) return;

  // Comes only after Yes, so a refused delete leaves the shared operation state untouched.
  BeginUserOperation(*app_, access_);
  app_->SourceSide = app_->DestinationSide = side_;
  app_->SourceIsList = 0;
  app_->SourceStamp = app_->TargetStamp = document->Stamp;
  app_->DraggedPath = path;
  app_->SourceParentPath = document->SourceParentPath = app_->TargetPath = parentPath;
  app_->SetRemoteChange(kChangeDelete);

  app_->BeginRemoteOperation();
  // A flag left set by an earlier cancel or link error would end the walks below before their
  // first entry.
  app_->CancelFlag = 0;
  const auto title = [this](UINT id) {
    if (app_->Progress) app_->Progress->setWindowTitle(QString::fromStdString(LoadString(id)));
  };
  title(IDS_PREPARING);
  WIN32_FIND_DATAA folder{};
  // CalcTreeSize tells a folder from a file by the find record. Only the directory attribute is
  // filled in here; the real record is fetched further down.
  folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  DWORD total = 0;
  access_.CalcTreeSize(side_, path, std::string(), folder, total);
  if (app_->Progress) app_->Progress->SetProgressTotal(total);
  title(IDS_REMOVING);
  WIN32_FIND_DATAA record{};
  DWORD linkError = 0;
  // The path without a wildcard matches the folder itself, so the record carries its real
  // attributes for DeleteTree.
  const SearchHandle search = access_.FindFirstEntry(side_, path, record, linkError);
  // Only the folder's own record says what to delete: without it nothing is.
  if (search != kNoSearch) {
    access_.CloseFind(side_, search);
    access_.DeleteTree(side_, path, name, record, true);
  }
  app_->EndRemoteOperation();

  // The parent's synchronisation brings the folder back when something of it stayed.
  delete FindItemByPath(nullptr, path);
  RefreshAfterOperation(*app_, FinishedOperation::TreeDelete, parentPath);
}

void CDriveView::OnNewFolder() {
  CQuillDoc* document = GetDocument();
  if (!document) return;
  const BusyScope busy(*app_, side_);
  const auto shownInList = [document](const std::string& name) {
    return document->FileView && document->FileView->HasName(name);
  };
  const std::string proposal = NewFolderProposal(LoadString(IDS_NEW_FOLDER), shownInList);
  const std::string folder = document->CurrentPath;
  NewFolderDialog dialog(folder, proposal, shownInList, this);
  if (RunOrvexDialog(dialog) != IDOK) return;
  const std::string name = dialog.Name();
  const std::string path = JoinPath(folder, name);
  // UsableEntryName lets dots through, so "." and ".." are refused by name.
  if (folder.empty() || name == "." || name == ".." || !UsableEntryName(name.c_str())) {
    OrvexMessageBox(this, "A folder can not be named \"" + name + "\".", MB_OK);
    return;
  }
  // With a folder path of 250 characters, a backslash and a name of 8 give 259, which passes; a
  // name of 9 is refused.
  if (path.size() > MAX_PATH - 1) {
    OrvexMessageBox(this, "The path of the new folder would be longer than 259 characters.", MB_OK);
    return;
  }
  BeginUserOperation(*app_, access_);
  DWORD linkError = 0;
  if (access_.Exists(side_, path, linkError)) {
    // There, though the filters keep it out of the list.
    OrvexMessageBox(this, LoadString(IDS_NAME_EXISTS), MB_OK);
    return;
  }
  // False together with a link error is no answer, so nothing is created.
  if (linkError) return;
  // CreateFolder takes no side of its own, so DestinationSide has to be set first.
  app_->DestinationSide = app_->SourceSide = side_;
  access_.CreateFolder(std::string(), path, linkError);
  if (linkError) return;
  app_->SourceStamp = app_->TargetStamp = document->Stamp;
  app_->TargetPath = folder;
  RefreshAfterOperation(*app_, FinishedOperation::NewFolder, folder);
}

// ---- dropping ----

DWORD CDriveView::OnDragEnter(DWORD keyState, const QPoint& point) {
  app_->DropTargetPath.clear();
  app_->TreeEntered = 1;
  return OnDragOver(keyState, point);
}

DWORD CDriveView::OnDragOver(DWORD keyState, const QPoint& point) {
  QTreeWidgetItem* item = itemAt(point);
  if (item && IsDummy(item)) item = nullptr;
  if (!item || app_->SourceParentPath.empty()) return formkit::DROPEFFECT_NONE;
  if (keyState & formkit::MK_CONTROL) return formkit::DROPEFFECT_COPY;
  return app_->SourceSide == side_ && SameDrive(app_->DraggedPath, GetItemPath(item)) ? formkit::DROPEFFECT_MOVE
                                                                                      : formkit::DROPEFFECT_COPY;
}

void CDriveView::OnDragLeave() {}

// Copies nothing itself: it records the target, raises the refresh flags and returns true when the
// drop is taken. The target path is written even when the drop is refused, and is empty when no
// item lies under the point.
bool CDriveView::OnDrop(DWORD, const QPoint& point) {
  CQuillDoc* document = GetDocument();
  QTreeWidgetItem* item = itemAt(point);
  if (item && IsDummy(item)) item = nullptr;
  app_->TargetPath = item ? GetItemPath(item) : std::string();
  if (document) app_->TargetStamp = document->Stamp;
  if (!item || app_->SourceParentPath.empty() || !document) return false;
  app_->DestinationSide = side_;
  app_->DropTargetPath = app_->TargetPath;
  document->RefreshPending = 1;
  document->RefreshTarget = 1;
  return true;
}

}  // namespace orvex
