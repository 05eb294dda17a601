// The clipboard list, what Cut and Copy record, the change code an operation sends to the peer,
// and the reset at the start of every user operation.
#include <gtest/gtest.h>

#include "clipboard_commands.h"
#include "clipboard_list.h"
#include "failed_files.h"
#include "file_access.h"
#include "operation_records.h"
#include "operation_start.h"
#include "operation_state.h"
#include "quill_doc.h"

namespace orvex {
namespace {

// Drains the list from wherever its cursor stands, so it returns only the paths not yet taken and
// leaves the cursor at the end. A caller that wants the same paths again has to call Rewind first.
std::vector<std::string> Walk(ClipboardList& clipboard) {
  std::vector<std::string> paths;
  // A value Next has to overwrite: on an empty list no successful call writes it, so only the
  // failing call can turn it into "".
  std::string path = "untouched";
  while (clipboard.Next(path)) paths.push_back(path);
  EXPECT_EQ(path, "");  // past the end: "" and not found
  // Asking again at the end must fail too, so the cursor neither wraps round nor restarts by
  // itself.
  EXPECT_FALSE(clipboard.Next(path));
  return paths;
}

TEST(ClipboardListTest, ResetAddRewindNextAndClear) {
  ClipboardList clipboard;
  EXPECT_EQ(clipboard.Side(), ClipboardList::kNoSide);
  EXPECT_TRUE(Walk(clipboard).empty());

  clipboard.Reset(1);
  // Add returns the zero-based position of the new path.
  EXPECT_EQ(clipboard.Add("D:\\a"), 0);
  EXPECT_EQ(clipboard.Add("D:\\b"), 1);
  EXPECT_EQ(clipboard.Side(), 1);
  EXPECT_EQ(Walk(clipboard), (std::vector<std::string>{"D:\\a", "D:\\b"}));
  // A second paste after Rewind walks the same paths.
  clipboard.Rewind();
  EXPECT_EQ(Walk(clipboard), (std::vector<std::string>{"D:\\a", "D:\\b"}));

  // Leaves the cursor past the first of two paths, so Reset has both old paths and a moved cursor
  // to discard.
  clipboard.Rewind();
  std::string first;
  ASSERT_TRUE(clipboard.Next(first));
  clipboard.Reset(0);  // a new Cut or Copy starts from the top with nothing on it
  EXPECT_EQ(clipboard.Side(), 0);
  EXPECT_TRUE(Walk(clipboard).empty());

  clipboard.Add("C:\\x");
  // Gives Clear a filled source to drop along with the side and the paths.
  clipboard.SetSource({.stamp = 7, .isList = 1, .draggedPath = "C:\\", .parentPath = "C:\\"});
  clipboard.Clear();
  EXPECT_EQ(clipboard.Side(), ClipboardList::kNoSide);
  EXPECT_TRUE(clipboard.Paths().empty());
  EXPECT_EQ(clipboard.Source().stamp, 0);
  EXPECT_EQ(clipboard.Source().parentPath, "");
}

// Side 1 and stamp 42 of this document are where the same numbers in the expected records come
// from.
class CutCopyTest : public ::testing::Test {
 protected:
  CutCopyTest() {
    document.Side = 1;
    document.Stamp = 42;
  }

  // What a Cut or Copy leaves, in one comparable record.
  struct Left {
    // Filled by position, both in WhatIsLeft and in the expected values. Neighbouring members
    // share a type, so a changed order would still compile and compare the wrong fields.
    LONG clipboardSide;
    std::vector<std::string> paths;
    LONG copyMode, popupOrigin, sourceSide, sourceIsList, sourceStamp;
    std::string draggedPath, cutParentPath, sourceParentPath, documentSourceParent;
    bool operator==(const Left&) const = default;
  };
  // Holds copies, so a result taken before an operation can be compared with one taken after it.
  Left WhatIsLeft() const {
    return {clipboard.Side(),          clipboard.Paths(),          records.CopyMode,    records.PopupOrigin,
            records.SourceSide,        records.SourceIsList,       records.SourceStamp, records.DraggedPath,
            records.CutParentPath,     records.SourceParentPath,   document.SourceParentPath};
  }

  OperationRecords records;
  ClipboardList clipboard;
  CQuillDoc document;
};

TEST_F(CutCopyTest, TreeCutRecordsTheItemItsParentFolderAndTheWindow) {
  CutOrCopyTreeItem(records, clipboard, document, TreeItemPaths{"D:\\work\\old", "D:\\work"}, kClipCut,
                    CommandOrigin::Popup);

  // In member order: side 1, the one path, cut, popup origin 1, source side 1, not a list, stamp
  // 42. The dragged path is the item itself; the last three are its parent folder.
  EXPECT_EQ(WhatIsLeft(), (Left{1, {"D:\\work\\old"}, kClipCut, 1, 1, 0, 42, "D:\\work\\old", "D:\\work", "D:\\work",
                                "D:\\work"}));
  const ClipboardSource& source = clipboard.Source();
  EXPECT_EQ(source.stamp, 42);
  EXPECT_EQ(source.isList, 0);
  EXPECT_EQ(source.draggedPath, "D:\\work\\old");
  EXPECT_EQ(source.parentPath, "D:\\work");
}

TEST_F(CutCopyTest, ListCopyRecordsTheSelectedRowsInRowOrderUnderTheCurrentFolder) {
  struct Case {
    std::string folder;
    std::vector<std::string> names;
    std::vector<std::string> paths;
  };
  // "b.txt" stands before "a.txt" so that sorting the rows would fail the first case.
  const Case cases[] = {
      {"D:\\docs", {"b.txt", "a.txt", "sub"}, {"D:\\docs\\b.txt", "D:\\docs\\a.txt", "D:\\docs\\sub"}},
      {"D:\\", {"root.txt"}, {"D:\\root.txt"}},  // no second backslash after a drive root
  };
  for (const Case& c : cases) {
    // Starts at 1 so that the expected 0 proves the Edit menu origin was written.
    records.PopupOrigin = 1;
    CutOrCopyListRows(records, clipboard, document, c.folder, c.names, kClipCopy, CommandOrigin::EditMenu);
    // For list rows the dragged path is the folder, not a row as with a tree item, so all four
    // folder fields are equal.
    EXPECT_EQ(WhatIsLeft(), (Left{1, c.paths, kClipCopy, 0, 1, 1, 42, c.folder, c.folder, c.folder, c.folder}))
        << c.folder;
    EXPECT_EQ(clipboard.Source().isList, 1);
  }
}

TEST_F(CutCopyTest, WithoutAnItemOrARowTheClipboardKeepsWhatItHad) {
  CutOrCopyTreeItem(records, clipboard, document, TreeItemPaths{"D:\\keep", "D:\\"}, kClipCopy, CommandOrigin::Popup);
  const Left before = WhatIsLeft();

  // Both empty calls cut where the first call copied, and the second names another folder, so a
  // partial write would show against the snapshot.
  CutOrCopyTreeItem(records, clipboard, document, std::nullopt, kClipCut, CommandOrigin::Popup);
  CutOrCopyListRows(records, clipboard, document, "D:\\other", {}, kClipCut, CommandOrigin::Popup);

  EXPECT_EQ(WhatIsLeft(), before);
}

TEST_F(CutCopyTest, APasteTakesTheSourceCutOrCopyLeftEvenAfterALaterDragOrDelete) {
  CutOrCopyTreeItem(records, clipboard, document, TreeItemPaths{"D:\\work\\old", "D:\\work"}, kClipCut,
                    CommandOrigin::EditMenu);
  // A drag in another window, or a delete, records its own source meanwhile.
  records.SourceSide = 0;
  // Side, list flag, stamp and paths all differ from what the cut left, so each check below fails
  // unless that field is taken back from the clipboard.
  records.SourceIsList = 1;
  records.SourceStamp = 9;
  records.DraggedPath = records.CutParentPath = records.SourceParentPath = "C:\\elsewhere";

  UseClipboardSource(records, clipboard);

  EXPECT_EQ(records.SourceSide, 1);
  EXPECT_EQ(records.SourceIsList, 0);
  EXPECT_EQ(records.SourceStamp, 42);
  EXPECT_EQ(records.DraggedPath, "D:\\work\\old");
  EXPECT_EQ(records.CutParentPath, "D:\\work");
  EXPECT_EQ(records.SourceParentPath, "D:\\work");
}

// The code is the operation, plus 0x10 for source side 1, plus 0x20 when source and target windows
// differ. A move between windows from side 1 is 0x02 + 0x10 + 0x20 = 0x32.
TEST(SetRemoteChangeTest, OperationWindowsAndSourceSideMakeTheCode) {
  struct Case {
    BYTE operation;
    bool sameWindow;
    LONG sourceSide;
    BYTE code;
  };
  std::vector<Case> cases;
  for (BYTE operation : {kChangeCopy, kChangeMove, kChangeDelete, kChangeNewFolder}) {
    cases.push_back({operation, true, 0, static_cast<BYTE>(operation)});
    cases.push_back({operation, true, 1, static_cast<BYTE>(operation + 0x10)});
    cases.push_back({operation, false, 0, static_cast<BYTE>(operation + 0x20)});
    cases.push_back({operation, false, 1, static_cast<BYTE>(operation + 0x30)});
  }
  // A copy inside one local window, and a move from the remote window into the local one.
  cases.push_back({kChangeCopy, true, 0, 0x01});
  // Written as literals because the loop derives its codes from the constants and would follow
  // them if their values changed.
  cases.push_back({kChangeMove, false, 1, 0x32});
  // No operation gives 0 whatever the records say.
  cases.push_back({kChangeNone, false, 1, 0x00});
  cases.push_back({kChangeNone, true, 2, 0x00});

  for (const Case& c : cases) {
    OperationRecords records;
    // A stale code, so a call that wrote nothing for kChangeNone would leave 0x99 instead of 0.
    records.ChangeCode = 0x99;
    records.SourceSide = c.sourceSide;
    records.SourceStamp = 5;
    // Windows are told apart by stamp alone: 5 and 5 are the same window, 5 and 6 are two.
    records.TargetStamp = c.sameWindow ? 5 : 6;
    records.SetRemoteChange(c.operation);
    EXPECT_EQ(records.ChangeCode, c.code) << int(c.operation) << " " << c.sameWindow << " " << c.sourceSide;
  }
}

// Unlike kChangeNone, which writes 0, a missing source side writes nothing, so the earlier 0x21
// survives.
TEST(SetRemoteChangeTest, ASourceSideOfNoneLeavesTheCodeAsItWas) {
  OperationRecords records;
  records.ChangeCode = 0x21;
  records.SourceSide = ClipboardList::kNoSide;
  records.SetRemoteChange(kChangeMove);
  EXPECT_EQ(records.ChangeCode, 0x21);
}

TEST(BeginUserOperationTest, NothingAnEarlierOperationLeftActsOnTheNextOne) {
  OperationState state;
  FailedFileList failed;
  FileAccess access(OperationContext{state, failed});
  state.TransferError = state.PasteStopFlag = state.UserCancelled = state.UploadDataFailed = 1;
  state.PartialFileSide = 1;
  state.PartialFilePath = "D:\\half.bin";
  state.SkippedAny = 1;
  // These answers live in the FileAccess, not in the state, which is why BeginUserOperation takes
  // both.
  access.YesToAllReadOnly = access.YesToAllSystem = access.YesToAllOverwrite = 1;

  BeginUserOperation(state, access);

  // The values are copied into one list, so a failure prints the value but not which flag held it.
  for (LONG flag : {state.TransferError, state.PasteStopFlag, state.UserCancelled, state.UploadDataFailed,
                    state.PartialFileSide, state.SkippedAny, access.YesToAllReadOnly, access.YesToAllSystem,
                    access.YesToAllOverwrite})
    EXPECT_EQ(flag, 0);
  EXPECT_EQ(state.PartialFilePath, "");
}

}  // namespace
}  // namespace orvex
