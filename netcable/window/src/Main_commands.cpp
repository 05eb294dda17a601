// The file commands of the panes and the copy sessions: the window routes its controls to them.
// The file commands' bodies come with their code.
#include <QAction>
#include <QPushButton>
#include <QToolButton>

#include "formkit/control_access.h"
#include "norvalis/Main.h"
#include "norvalis/copy_sessions.h"
#include "norvalis/cppromsg.h"
#include "norvalis/list_view.h"

namespace norvalis {
namespace {

// The selected items of a pane with their kind and full path (hidden sub-items 2 and 3).
PaneSelection SelectionOf(const TListView& list, const std::string& path) {
  PaneSelection selection{path, {}};
  for (const int index : list.SelectedIndexes()) {
    const TListItem& item = list.Item(index);
    if (item.SubItems.size() < 4) continue;
    selection.items.push_back({item.SubItems[2].toStdString(), item.SubItems[3].toStdString()});
  }
  return selection;
}

// Something a list view drags: the view itself or one of its parts.
bool IsListView(QObject* source) {
  for (QObject* at = source; at; at = at->parent())
    if (dynamic_cast<TListView*>(at)) return true;
  return false;
}

}  // namespace

void TMainForm::Property1Click() {}
void TMainForm::LocalItemInfo(const std::string&, const std::string&) {}
void TMainForm::RemoteItemInfo(const std::string&, const std::string&) {}
void TMainForm::Delete1Click() {}
void TMainForm::FileNew() {}
void TMainForm::SelectAll1Click() {}
void TMainForm::ClearSelection1Click() {}
void TMainForm::InvertSelection1Click() {}
void TMainForm::LargeIcons1Click() {}
void TMainForm::SmallIcons1Click() {}
void TMainForm::List1Click() {}
void TMainForm::Details1Click() {}
void TMainForm::SpeedButton10Click() { LargeIcons1Click(); }
void TMainForm::SpeedButton11Click() { SmallIcons1Click(); }
void TMainForm::SpeedButton12Click() { List1Click(); }
void TMainForm::SpeedButton13Click() { Details1Click(); }

void TMainForm::MakeCopySessions() {
  CopySessionHooks hooks;
  hooks.localSelection = [this] { return SelectionOf(*files, LocalPath); };
  hooks.remoteSelection = [this] { return SelectionOf(*ListView2, RemotePath); };
  hooks.lockWindow = [this] { LockMainWindow(); };
  hooks.unlockWindow = [this] { UnlockMainWindow(); };
  hooks.refreshLocal = [this] { setfiles0(); };
  hooks.refreshRemote = [this] { setfiles(); };
  hooks.progressShowing = [this] { return form3_ && form3_->isVisible(); };
  sessions_ = std::make_unique<CopySessions>(*engine_, *remote_, std::move(hooks));
}

void TMainForm::WireCopySessions() {
  files->SetDropTarget([this](QObject* source) { return filesDragOver(source); },
                       [this](QObject* source) { filesDragDrop(source); });
  ListView2->SetDropTarget([this](QObject* source) { return ListView2DragOver(source); },
                           [this](QObject* source) { ListView2DragDrop(source); });
}

void TMainForm::B3Click() {
  if (sessions_) sessions_->B3Click();
}
void TMainForm::B4Click() {
  if (sessions_) sessions_->B4Click();
}
void TMainForm::Button3Click() {
  RunCopyBracketed([this] { B3Click(); });
}
void TMainForm::Button4Click() {
  RunCopyBracketed([this] { B4Click(); });
}
void TMainForm::HandleCopyRequest(int code, std::uint32_t link) {
  if (sessions_) sessions_->HandleCopyRequest(code, link);
}

namespace {

void SetSessionControlsEnabled(TMainForm& form, bool enabled) {
  formkit::SetControlsEnabled(form,
                              {"SpeedBar", "Panel1", "Panel2", "Property1", "Rename1", "Delete1", "CopyToRemote1", "Local1",
                               "Remote1", "EditCopyItem", "EditPasteItem", "Delete2", "SelectAll1", "ClearSelection1",
                               "InvertSelection1", "FileNewItem", "FileSaveAsItem"},
                              enabled);
}

}  // namespace

void TMainForm::LockMainWindow() { SetSessionControlsEnabled(*this, false); }

void TMainForm::UnlockMainWindow() {
  SetSessionControlsEnabled(*this, true);
  // What depends on the link and the selections is as they say, not merely enabled: a command
  // that would talk to a peer that is gone stays off.
  const bool up = engine_ && engine_->LinkUp;
  Remote1->setEnabled(up);
  EnableSendToRemote(up && files->SelCount() >= 1);
  EnableSendToLocal(up && ListView2->SelCount() >= 1);
}

bool TMainForm::ListView2DragOver(QObject* source) { return IsListView(source); }
bool TMainForm::filesDragOver(QObject* source) { return IsListView(source); }

void TMainForm::ListView2DragDrop(QObject* source) {
  if (IsListView(source)) Button4Click();
}

void TMainForm::filesDragDrop(QObject* source) {
  if (IsListView(source)) Button3Click();
}

}  // namespace norvalis
