// What the drive tree changes: deleting and creating folders on the window's PC, what it tells
// the peer, its command states, what a drag over it may do, and its items while messages are
// pumped in the middle of a listing or a delete.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "dialogs/confirm_dialog.h"
#include "dialogs/dialog_controls.h"
#include "dialogs/new_folder_dialog.h"
#include "drive_view_fixture.h"
#include "drive_view_support.h"
#include "formkit/edit.h"
#include "main_frame.h"
#include "orvex_resources.h"
#include "ui/message_box.h"

namespace orvex {
namespace {

using testing::DriveViewTest;
using testing::SeenRefresh;
using testing::TakeSeenOnB;
namespace fs = std::filesystem;

// The tests index by these two values and reach the other PC with `1 - side`, so the sides have to
// stay 0 and 1.
constexpr LONG kSides[] = {kLocalSide, kRemoteSide};

// Drives the tree through its own handlers and its command table rather than through private
// state, so a test sees what a user's click or key would cause. Both point helpers return viewport
// coordinates, which is what the click and drag handlers take.
class DriveViewOperationsTest : public DriveViewTest {
 protected:
  // The state of `id` as the tree's own update handler sets it.
  bool Enabled(LONG side, UINT id) { return Tree(side).Commands().Update(id).enabled; }

  // Right-clicks the item of `path` and closes the menu without choosing.
  void DismissPopup(LONG side, const std::string& path) {
    // A failed assertion leaves this helper but not the test that called it, so the test's later
    // checks still run after a missing item.
    QTreeWidgetItem* item = Item(side, path);
    ASSERT_TRUE(item);
    Tree(side).scrollToItem(item);
    // Queued before the click because an open menu can hold the call until it closes. The zero
    // timer fires as soon as an event loop runs, closes whatever pop-up is active, and does
    // nothing when there is none.
    QTimer::singleShot(0, [] {
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    Tree(side).OnRClick(Tree(side).visualItemRect(item).center());
  }

  // The path must name an item the tree already holds, as a missing one is not checked for here.
  // Scrolling comes first so that the rectangle lies inside the viewport.
  QPoint PointOf(LONG side, const std::string& path) {
    QTreeWidgetItem* item = Item(side, path);
    Tree(side).scrollToItem(item);
    return Tree(side).visualItemRect(item).center();
  }
};

// Walks one folder through a refused delete, an accepted one and the drive case, on each PC in
// turn. The peer's reports are taken at each stage, so the second side starts with an empty
// record.
TEST_F(DriveViewOperationsTest, DeleteRemovesTheFolderOnItsPcAndTellsThePeer) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    MakeFolder(side, "C:\\top\\gone\\inner");
    Write(side, "C:\\top\\gone\\inner\\f.txt");
    MakeFolder(side, "C:\\top\\stays");
    Tree(side).RefreshTree();
    // The folder to select is one level down, so its parent has to be expanded before there is an
    // item for it.
    ASSERT_TRUE(Expand(side, "C:\\top"));
    Select(side, "C:\\top\\gone");

    // No does nothing.
    dialogs.answerMessage(IDNO);
    Tree(side).DoDelete(false);
    // The list of shown dialogs keeps growing over both sides of the loop, so the later count is
    // measured from here and not from zero.
    const std::size_t shown = dialogs.shown().size();
    ASSERT_GE(shown, 1u);
    EXPECT_EQ(dialogs.shown().back().text, "Delete the folder \"gone\"?");
    EXPECT_TRUE(Present(side, "C:\\top\\gone\\inner\\f.txt"));
    EXPECT_TRUE(TakeSeenOnB().empty());

    dialogs.answerMessage(IDYES);
    Tree(side).DoDelete(false);
    EXPECT_FALSE(Present(side, "C:\\top\\gone"));
    EXPECT_TRUE(Present(side, "C:\\top\\stays"));
    EXPECT_EQ(Children(Item(side, "C:\\top")), std::vector<std::string>{"stays"});
    // The code depends on the side whose folder changed, and the report names the parent folder,
    // C:\top, not the folder that is gone.
    const DWORD code = side == kLocalSide ? 0x03 : 0x13;
    // The report arrives while messages are pumped, so the test waits for one before it takes the
    // list; taking it at once could find nothing.
    EXPECT_TRUE(PumpUntil([&] { return !testing::SeenOnB().empty(); }));
    EXPECT_EQ(TakeSeenOnB(), (std::vector<SeenRefresh>{{code, "", "C:\\top"}}));
    EXPECT_EQ(app->ChangeCode, 0);

    // A drive is never deleted.
    Select(side, "C:\\");
    dialogs.answerMessage(IDOK);
    Tree(side).DoDelete(false);
    // Two more than after the No: the question answered Yes and the refusal for the drive. A third
    // would mean that the drive's delete was put to the user as a question first.
    EXPECT_EQ(dialogs.shown().size(), shown + 2);
    EXPECT_EQ(dialogs.shown().back().text, "Can't delete disk drives.");
  }
}

// The delete is confirmed for the folder but refused for the file inside it, so the folder
// survives on the disk. The tree must then show it exactly once, neither missing nor doubled.
TEST_F(DriveViewOperationsTest, AFolderWhoseDeleteWasCancelledComesBackWithItsParentsSync) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    MakeFolder(side, "C:\\top\\kept");
    Write(side, "C:\\top\\kept\\locked.txt");
    // The attribute is what brings up the second question; a plain file would go with the folder
    // and nothing would be left to come back.
    SetAttributes(side, "C:\\top\\kept\\locked.txt", FILE_ATTRIBUTE_READONLY);
    Tree(side).RefreshTree();
    ASSERT_TRUE(Expand(side, "C:\\top"));
    Select(side, "C:\\top\\kept");

    // Both answers are queued before the delete starts, because the questions are asked from
    // inside that one call.
    dialogs.answerMessage(IDYES);
    // The read-only file is left.
    dialogs.answerModal<ConfirmDialog>([](ConfirmDialog&) { return int(ConfirmDialog::kNo); });
    Tree(side).DoDelete(false);
    EXPECT_TRUE(Present(side, "C:\\top\\kept\\locked.txt"));
    EXPECT_EQ(Children(Item(side, "C:\\top")), std::vector<std::string>{"kept"});
    TakeSeenOnB();
  }
}

// The plain name is offered first, then the lowest number that is free. With "New Folder" and "New
// Folder (1)" listed, two candidates are turned down and "New Folder (2)" is the first to pass.
TEST_F(DriveViewOperationsTest, NewFolderProposalsCountUpPastTheNamesTheListHolds) {
  struct Case {
    std::vector<std::string> listed;
    const char* proposal;
  };
  const Case cases[] = {
      {{}, "New Folder"},
      {{"new folder"}, "New Folder (1)"},
      {{"New Folder", "New Folder (1)"}, "New Folder (2)"},
      {{"New Folder", "New Folder (1)", "NEW FOLDER (2)"}, "New Folder (3)"},
  };
  for (const Case& c : cases) {
    // Compares without regard to case, as Windows file names do. That is why "NEW FOLDER (2)"
    // blocks the candidate "New Folder (2)" and the last case ends at 3.
    const auto taken = [&](const std::string& name) {
      for (const std::string& listed : c.listed)
        if (NamesEqualIgnoringCase(listed, name)) return true;
      return false;
    };
    EXPECT_EQ(NewFolderProposal("New Folder", taken), c.proposal);
  }
}

TEST_F(DriveViewOperationsTest, ANewFolderIsMadeOnTheWindowsPcAndThePeerIsTold) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    MakeFolder(side, "C:\\top\\old");
    Tree(side).RefreshTree();
    ASSERT_TRUE(Expand(side, "C:\\top"));
    Select(side, "C:\\top");

    std::string proposed;
    // The handler runs inside OnNewFolder, so `proposed` is filled by the time that call returns.
    // It reads the name before accepting, and the folder made is therefore the one proposed.
    dialogs.answerModal<NewFolderDialog>([&](NewFolderDialog& dialog) {
      proposed = Numbered<formkit::Edit>(dialog, NewFolderDialog::IDC_NAME)->text().toStdString();
      dialog.accept();
      return dialog.result();
    });
    Tree(side).OnNewFolder();
    EXPECT_EQ(proposed, "New Folder");
    EXPECT_TRUE(Present(side, "C:\\top\\New Folder"));
    EXPECT_FALSE(Present(1 - side, "C:\\top\\New Folder"));
    // The new item must stand at its sorted place, before "old", and not at the end where an
    // append would put it.
    EXPECT_EQ(Children(Item(side, "C:\\top")), (std::vector<std::string>{"New Folder", "old"}));
    EXPECT_TRUE(PumpUntil([&] { return !testing::SeenOnB().empty(); }));
    EXPECT_EQ(TakeSeenOnB(), (std::vector<SeenRefresh>{{side == kLocalSide ? 0x04u : 0x14u, "", "C:\\top"}}));
    fs::remove_all(Pc(side).hostPath("C:\\top"));
  }
}

TEST_F(DriveViewOperationsTest, ANewFolderNameThatCannotBeMadeOrIsTakenMakesNothingAndSaysWhy) {
  MakeFolder(kLocalSide, "C:\\top\\secret");
  SetAttributes(kLocalSide, "C:\\top\\secret", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  // The folder that already has the name carries the hidden attribute and the Hidden option is
  // off, so the clash has to be found without relying on the items on show.
  app->Hidden = 0;
  Tree(kLocalSide).RefreshTree();
  Select(kLocalSide, "C:\\top");
  struct Case {
    std::string name;
    std::string message;
  };
  // The last name is one character too long: "C:\top\" takes 7, and 7 + 253 = 260, against a limit
  // of 259. The two dot names are refused because they mean the folder itself and its parent.
  const Case cases[] = {
      {"secret", "The file name already exist. Please assign another file name."},
      {"..", "A folder can not be named \"..\"."},
      {".", "A folder can not be named \".\"."},
      {std::string(253, 'n'), "The path of the new folder would be longer than 259 characters."},
  };
  for (const Case& c : cases) {
    dialogs.answerModal<NewFolderDialog>([&](NewFolderDialog& dialog) {
      Numbered<formkit::Edit>(dialog, NewFolderDialog::IDC_NAME)->setText(QString::fromStdString(c.name));
      dialog.accept();
      return dialog.result();
    });
    dialogs.answerMessage(IDOK);
    const std::size_t shown = dialogs.shown().size();
    Tree(kLocalSide).OnNewFolder();
    // One entry for the name dialog and one for the message, so a refused name ends the command
    // and the dialog is not offered again.
    ASSERT_EQ(dialogs.shown().size(), shown + 2) << c.name;
    EXPECT_EQ(dialogs.shown().back().text, c.message);
  }
  // None of the four refusals may reach the peer, as nothing changed on the disk.
  EXPECT_TRUE(TakeSeenOnB().empty());
  EXPECT_FALSE(Present(kLocalSide, "C:\\top\\" + std::string(253, 'n')));
}

TEST_F(DriveViewOperationsTest, DragOverAndDropDecideByKeysSidesAndDrives) {
  MakeFolder(kLocalSide, "C:\\target");
  MakeFolder(kRemoteSide, "C:\\target");
  for (LONG side : kSides) {
    Tree(side).RefreshTree();
    // Item rectangles and the viewport height used for the drop points depend on a laid-out
    // window, so both are shown before any point is worked out.
    documents[side]->DriveView->window()->show();
  }
  struct Case {
    LONG treeSide;
    const char* over;  // null: empty space
    LONG sourceSide;
    const char* dragged;
    const char* draggedParent;
    DWORD keys;
    DWORD effect;
  };
  const DWORD none = formkit::DROPEFFECT_NONE, copy = formkit::DROPEFFECT_COPY, move = formkit::DROPEFFECT_MOVE;
  // Within one drive of one PC a drag moves, and Ctrl turns that into a copy. Between drives or
  // between PCs it copies without a key: F:\a over C:\target on the same PC gives copy. A dragged
  // drive and a drop on empty space give none.
  const Case cases[] = {
      {kLocalSide, "C:\\target", kLocalSide, "C:\\src\\a", "C:\\src", 0, move},
      {kLocalSide, "C:\\target", kLocalSide, "C:\\src\\a", "C:\\src", formkit::MK_CONTROL, copy},
      {kLocalSide, "C:\\target", kLocalSide, "F:\\a", "F:\\", 0, copy},
      {kLocalSide, "C:\\target", kRemoteSide, "C:\\src\\a", "C:\\src", 0, copy},
      {kRemoteSide, "C:\\target", kRemoteSide, "C:\\src\\a", "C:\\src", 0, move},
      {kRemoteSide, "F:\\", kLocalSide, "C:\\a", "C:\\", 0, copy},
      {kLocalSide, "C:\\target", kLocalSide, "C:\\", "", 0, none},  // a drive dragged
      {kLocalSide, nullptr, kLocalSide, "C:\\src\\a", "C:\\src", 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.treeSide << " " << (c.over ? c.over : "(space)") << " " << c.dragged);
    // The source of a drag is described by these shared fields, not by the arguments of the
    // handlers, so they must be set before the drag enters.
    app->SourceSide = c.sourceSide;
    app->DraggedPath = c.dragged;
    app->SourceParentPath = c.draggedParent;
    // Starts from stale values so that the checks after entering prove a reset: "old" has to
    // become empty and TreeEntered has to become 1.
    app->DropTargetPath = "old";
    app->TreeEntered = 0;
    CDriveView& tree = Tree(c.treeSide);
    // A null `over` aims at a spot two pixels above the lower edge of the viewport, meant to lie
    // below the last item.
    const QPoint point = c.over ? PointOf(c.treeSide, c.over) : QPoint(5, tree.viewport()->height() - 2);
    EXPECT_EQ(tree.OnDragEnter(c.keys, point), c.effect);
    EXPECT_EQ(app->DropTargetPath, "");
    EXPECT_EQ(app->TreeEntered, 1);
    EXPECT_EQ(tree.OnDragOver(c.keys, point), c.effect);

    CQuillDoc& document = *documents[c.treeSide];
    document.RefreshPending = document.RefreshTarget = 0;
    // Set to the opposite side on purpose: an accepted drop must change it to the tree's side,
    // while a refused one must leave it as it is.
    app->DestinationSide = 1 - c.treeSide;
    const bool taken = tree.OnDrop(c.effect, point);
    EXPECT_EQ(taken, c.effect != none);
    // The stamp and the target path are recorded even when the drop is refused. The drop target,
    // the destination side and both refresh marks change just for a drop that is taken.
    EXPECT_EQ(app->TargetStamp, document.Stamp);
    EXPECT_EQ(app->TargetPath, c.over ? c.over : "");
    EXPECT_EQ(app->DropTargetPath, taken ? c.over : "");
    EXPECT_EQ(app->DestinationSide, taken ? c.treeSide : 1 - c.treeSide);
    EXPECT_EQ(document.RefreshPending, taken ? 1 : 0);
    EXPECT_EQ(document.RefreshTarget, taken ? 1 : 0);
  }
}

// The edit commands are judged by the selected item and the pop-up commands by the item last
// right-clicked, so the two groups can differ at the same moment. Paste depends on the clipboard
// in both.
TEST_F(DriveViewOperationsTest, CommandStatesFollowTheSelectionTheClickedItemAndTheClipboard) {
  MakeFolder(kLocalSide, "C:\\top");
  Tree(kLocalSide).RefreshTree();
  Tree(kLocalSide).window()->show();
  for (UINT id : {ID_FILE_PRINT_FILE, ID_FILE_VIEW}) EXPECT_FALSE(Enabled(kLocalSide, id));

  Select(kLocalSide, "C:\\");
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_DELETE}) EXPECT_FALSE(Enabled(kLocalSide, id)) << id;
  Select(kLocalSide, "C:\\top");
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_DELETE}) EXPECT_TRUE(Enabled(kLocalSide, id)) << id;

  // No item clicked yet.
  for (UINT id : {ID_POPUP_CUT, ID_POPUP_COPY, ID_POPUP_DELETE}) EXPECT_FALSE(Enabled(kLocalSide, id)) << id;
  // Closing the menu without a choice keeps the clicked item, which is why the pop-up commands can
  // be queried afterwards.
  DismissPopup(kLocalSide, "C:\\top");
  for (UINT id : {ID_POPUP_CUT, ID_POPUP_COPY, ID_POPUP_DELETE}) EXPECT_TRUE(Enabled(kLocalSide, id)) << id;
  DismissPopup(kLocalSide, "C:\\");
  for (UINT id : {ID_POPUP_CUT, ID_POPUP_COPY, ID_POPUP_DELETE}) EXPECT_FALSE(Enabled(kLocalSide, id)) << id;

  app->Clipboard.Clear();
  for (UINT id : {ID_EDIT_PASTE, ID_POPUP_PASTE}) EXPECT_FALSE(Enabled(kLocalSide, id));
  // The last right-click was on the drive, yet the copy takes C:\top, the selection. Its parent is
  // stored with it as the source of a later paste.
  ASSERT_TRUE(formkit::RunCommand(Tree(kLocalSide), ID_EDIT_COPY));
  EXPECT_EQ(app->Clipboard.Paths(), std::vector<std::string>{"C:\\top"});
  EXPECT_EQ(app->Clipboard.Source().parentPath, "C:\\");
  for (UINT id : {ID_EDIT_PASTE, ID_POPUP_PASTE}) EXPECT_TRUE(Enabled(kLocalSide, id));
}

// A dismissed menu leaves its clicked item remembered. The key must still act on the selection, or
// it would delete a folder the user is no longer pointing at.
TEST_F(DriveViewOperationsTest, TheDeleteKeyAfterADismissedPopupMenuDeletesTheSelection) {
  for (const char* folder : {"C:\\clicked", "C:\\selected"}) MakeFolder(kLocalSide, folder);
  Tree(kLocalSide).RefreshTree();
  Tree(kLocalSide).window()->show();
  DismissPopup(kLocalSide, "C:\\clicked");
  Select(kLocalSide, "C:\\selected");

  dialogs.answerMessage(IDYES);
  // The delete is expected on the release of the key, so no press is sent.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(&Tree(kLocalSide), &release);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Delete the folder \"selected\"?");
  EXPECT_FALSE(Present(kLocalSide, "C:\\selected"));
  EXPECT_TRUE(Present(kLocalSide, "C:\\clicked"));

  // The pop-up command acts on the clicked folder and ends the pop-up origin.
  DismissPopup(kLocalSide, "C:\\clicked");
  dialogs.answerMessage(IDYES);
  ASSERT_TRUE(formkit::RunCommand(Tree(kLocalSide), ID_POPUP_DELETE));
  EXPECT_EQ(dialogs.shown().back().text, "Delete the folder \"clicked\"?");
  EXPECT_FALSE(Present(kLocalSide, "C:\\clicked"));
  EXPECT_EQ(app->PopupOrigin, 0);
}

// A refresh of every tree and a peer's change report delivered while the tree waits for the peer
// in the middle of an expansion or a delete: the item it worked on is gone by then.
TEST_F(DriveViewOperationsTest, RefreshesArrivingWhileTheTreeWaitsForThePeerLeaveAConsistentTree) {
  // Numbers from 100 to 164 all have three digits, so the order by name is also the order of
  // creation. The folder must be large enough for its listing to reach USBCMD_FindNextNStates, or
  // the first case would never be triggered.
  for (int i = 0; i < 65; ++i) MakeFolder(kRemoteSide, "C:\\big\\f" + std::to_string(100 + i));
  MakeFolder(kRemoteSide, "C:\\big\\f100\\gone");
  Tree(kRemoteSide).RefreshTree();

  struct Case {
    const char* at;  // the call before which the messages arrive
    bool deleting;
  };
  // The first three calls interrupt an expansion, the last two a delete, each at a different step
  // of the work.
  const Case cases[] = {{"USBCMD_FindNextNStates", false}, {"USBCMD_FindClose", false},
                        {"USBCMD_FolderInside", false},    {"USBCMD_DeleteFile", true},
                        {"USBCMD_RemoveDirectory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Tree(kRemoteSide).RefreshTree();
    if (c.deleting) {
      // Made again for each delete case, since the one before may have removed it.
      MakeFolder(kRemoteSide, "C:\\big\\f100\\gone");
      Write(kRemoteSide, "C:\\big\\f100\\gone\\a.txt");
      ASSERT_TRUE(Expand(kRemoteSide, "C:\\big"));
      ASSERT_TRUE(Expand(kRemoteSide, "C:\\big\\f100"));
      Select(kRemoteSide, "C:\\big\\f100\\gone");
      dialogs.answerMessage(IDYES);
    }
    bool arrived = false;
    CommandCallLog::Start([&](const CommandCall& next, std::size_t) {
      // The refresh below lists folders too and can come to the same call. The flag is set before
      // it starts, so the callback does not enter itself again.
      if (arrived || next.exportName != c.at) return;
      arrived = true;
      Frame().OnRefresh();
      // Counted before the report is sent, so that the wait below ends with this report and not
      // with an earlier one.
      const int events = RecordCount("event 9");
      {
        // Makes the call as the peer. The scope closes before the pumping, which has to run as the
        // window's own PC.
        win32::MachineScope onB(pcs.b());
        USBCMD_RefreshDirectory(kChangeNewFolder, "", "C:\\big");
      }
      // Pumps while the interrupted expansion or delete is still on the stack, so that code
      // resumes with the items it knew already replaced.
      PumpUntil([&] { return RecordCount("event 9") == events + 1; });
    });
    if (c.deleting)
      Tree(kRemoteSide).DoDelete(false);
    else
      Expand(kRemoteSide, "C:\\big");
    // The callback refers to locals of this pass of the loop, so it is taken out before they go.
    CommandCallLog::Stop();
    // Without this check a case whose call never came would pass without testing anything.
    EXPECT_TRUE(arrived);
    PumpBriefly();

    // Every item is what its PC holds: the roots once each, no item twice, no dummy beside folders.
    EXPECT_EQ(Roots(kRemoteSide), (std::vector<std::string>{"A:\\", "C:\\", "D:\\", "F:\\"}));
    std::vector<QTreeWidgetItem*> pending{Tree(kRemoteSide).invisibleRootItem()};
    while (!pending.empty()) {
      QTreeWidgetItem* item = pending.back();
      pending.pop_back();
      const std::vector<std::string> children = Children(item);
      // An empty name marks the dummy child of a folder not yet listed. It may be the only child,
      // but not one beside real folders.
      if (std::count(children.begin(), children.end(), "") > 0) {
        EXPECT_EQ(children.size(), 1u) << Tree(kRemoteSide).GetItemPath(item);
      }
      std::vector<std::string> sorted = children;
      // A stable sort keeps names that compare as equal in the order they had, so the comparison
      // fails for a real disorder only.
      std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
      EXPECT_EQ(children, sorted);
      // Looking at neighbours is enough to find a duplicate, because the order was checked just
      // before.
      EXPECT_EQ(std::adjacent_find(children.begin(), children.end()), children.end());
      for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
    }
    // The folder may have ended up collapsed, which is accepted; if it is open, all 65 folders
    // have to be there.
    if (QTreeWidgetItem* big = Item(kRemoteSide, "C:\\big"); big && big->isExpanded()) {
      EXPECT_EQ(big->childCount(), 65);
    }
    // For a delete, the folder must not remain once its file is gone: both are there or the folder
    // is gone. In the expansion cases the check holds trivially.
    EXPECT_FALSE(Present(kRemoteSide, "C:\\big\\f100\\gone") && c.deleting && !Present(kRemoteSide, "C:\\big\\f100\\gone\\a.txt"));
    TakeSeenOnB();
  }
}

}  // namespace
}  // namespace orvex
