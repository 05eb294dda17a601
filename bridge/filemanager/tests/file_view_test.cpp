// The file list of both machine windows: its columns and row texts, its orders, what it lists from
// either PC and at what cost, opening a folder in the tree, and deleting rows.
#include <QHeaderView>

#include "drive_view_fixture.h"
#include "file_list_rows.h"
#include "file_view.h"
#include "orvex_folders.h"
#include "win32/shell.h"
#include "orvex_resources.h"
#include "ui/message_box.h"
#include "win32/time.h"

namespace orvex {
namespace {

using testing::DriveViewTest;
using testing::SeenRefresh;
using testing::TakeSeenOnB;
namespace fs = std::filesystem;

// Checks the file list at two levels: plain functions that turn a record into column text or sort
// a vector of records, and the real list widget of each machine window. The widget tests first
// build folders on one of the two PCs, then refresh the tree and select a folder, which fills the
// list, and then act on the rows. Results are read back as row names, as recorded calls, as shown
// dialogs and as the state of the disk. Tests that loop over kSides put the local window and the
// peer's window through the same steps.
constexpr LONG kSides[] = {kLocalSide, kRemoteSide};

// The UTC file time of a local time, so the texts read back the same in any time zone.
FILETIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  // Seconds and milliseconds stay zero. The weekday also stays zero, because SystemTimeToFileTime
  // ignores it.
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  FILETIME local{}, utc{};
  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. A
  // failed conversion is reported and a zero time goes on to the caller.
  EXPECT_TRUE(SystemTimeToFileTime(&time, &local));
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  return utc;
}

// The directory bit is or-ed into the attributes whenever folder is true, so the flag and the
// attributes of a hand-made record agree. The record still keeps the size it is given, which lets
// a case check that a folder's size is not shown.
ItemRecord Row(std::string name, bool folder, DWORD size = 0, FILETIME time = {}, DWORD attributes = 0) {
  return {std::move(name), size, time, attributes | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0u), folder};
}

TEST(FileListRows, TextsOfTheColumns) {
  WIN32_FIND_DATAA big{};
  // The full size is 1 * 4294967296 + 5 = 4294967301 bytes, and the case below expects "5". This
  // record goes through RecordOf, so the step from find data to a record is tested as well.
  big.nFileSizeHigh = 1;
  big.nFileSizeLow = 5;
  big.ftLastWriteTime = LocalTime(2003, 1, 5, 9, 0);
  std::strcpy(big.cFileName, "big.bin");
  struct Case {
    ItemRecord row;
    std::string size, modified, attributes;
  };
  // Month and hour are not padded, while day and minute take two digits: 2003/1/05 (9:00a). Hours
  // 0 and 12 both show as 12, told apart by a and p, so 0:05 gives 12:05a and 12:05 gives 12:05p.
  // Attribute letters come out in the fixed order R, H, S, A, whatever order the flags are or-ed
  // in.
  const Case cases[] = {
      {Row("noon", false, 7, LocalTime(2003, 1, 5, 12, 5)), "7", "2003/1/05 (12:05p)", ""},
      {Row("night", false, 0, LocalTime(1999, 12, 31, 0, 5)), "0", "1999/12/31 (12:05a)", ""},
      {Row("evening", false, 0xFFFFFFFF, LocalTime(2010, 10, 10, 23, 59)), "4294967295", "2010/10/10 (11:59p)", ""},
      {Row("dir", true, 123, LocalTime(2003, 1, 5, 9, 0)), "", "2003/1/05 (9:00a)", ""},
      {Row("rha", false, 1, LocalTime(2003, 1, 5, 9, 0),
           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
       "1", "2003/1/05 (9:00a)", "RHA"},
      {Row("all", false, 1, LocalTime(2003, 1, 5, 9, 0),
           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
       "1", "2003/1/05 (9:00a)", "RHSA"},
      // Past 4 GiB the low word shows; a time that cannot be converted shows nothing.
      {RecordOf(big), "5", "2003/1/05 (9:00a)", ""},
      {Row("never", false, 0, FILETIME{0xFFFFFFFF, 0xFFFFFFFF}), "0", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnText(c.row, kNameColumn), c.row.name);
    EXPECT_EQ(ColumnText(c.row, kSizeColumn), c.size) << c.row.name;
    EXPECT_EQ(ColumnText(c.row, kModifiedColumn), c.modified) << c.row.name;
    EXPECT_EQ(ColumnText(c.row, kAttributesColumn), c.attributes) << c.row.name;
  }
}

// SortRows must be stable, since several expected orders depend on how equal rows keep their input
// order. Mid and mid are equal when case is ignored, so Mid stays first both ascending and
// descending.
TEST(FileListRows, OrdersOfTheColumns) {
  const FILETIME early = LocalTime(2001, 1, 1, 0, 0), late = LocalTime(2002, 1, 1, 0, 0);
  // The sizes 0 and 0xFFFFFFFF catch a comparison by subtraction: 0xFFFFFFFF - 0 read as a signed
  // 32-bit number is -1, which would place the largest file before the empty one.
  const std::vector<ItemRecord> rows{
      Row("b-dir", true, 0, late),         Row("A-dir", true, 0, early),   Row("zero", false, 0, late),
      Row("huge", false, 0xFFFFFFFF, early), Row("Mid", false, 100, late), Row("mid", false, 2, early),
  };
  struct Case {
    int column;
    bool ascending;
    std::vector<std::string> order;
  };
  // Where the folders go depends on the column. Descending by name or by size moves them behind
  // the files, but descending by date keeps them in front, newest first. Sorting by attributes
  // leaves the input order as it is.
  const Case cases[] = {
      {kNameColumn, true, {"A-dir", "b-dir", "huge", "Mid", "mid", "zero"}},
      {kNameColumn, false, {"zero", "Mid", "mid", "huge", "b-dir", "A-dir"}},
      // Folders by ascending name either way; sizes far apart compare by their order, not a difference.
      {kSizeColumn, true, {"A-dir", "b-dir", "zero", "mid", "Mid", "huge"}},
      {kSizeColumn, false, {"huge", "Mid", "mid", "zero", "A-dir", "b-dir"}},
      {kModifiedColumn, true, {"A-dir", "b-dir", "huge", "mid", "zero", "Mid"}},
      {kModifiedColumn, false, {"b-dir", "A-dir", "zero", "Mid", "huge", "mid"}},
      {kAttributesColumn, true, {"b-dir", "A-dir", "zero", "huge", "Mid", "mid"}},
  };
  for (const Case& c : cases) {
    // Each case sorts a fresh copy. Sorting the previous result again would change the order in
    // which equal rows arrive, and with it the expected names.
    std::vector<ItemRecord> sorted = rows;
    SortRows(sorted, c.column, c.ascending);
    std::vector<std::string> names;
    for (const ItemRecord& row : sorted) names.push_back(row.name);
    EXPECT_EQ(names, c.order) << c.column << (c.ascending ? " ascending" : " descending");
  }
}

// Adds access to the list of either window on top of the fixture's trees and machines. Rows are
// addressed by name, because their numbers change with each sort and refill.
class FileViewTest : public DriveViewTest {
 protected:
  CFileView& List(LONG side) { return *documents[side]->FileView; }
  std::vector<std::string> Names(LONG side) {
    std::vector<std::string> names;
    for (const ItemRecord& row : List(side).Rows()) names.push_back(row.name);
    return names;
  }
  // Names are compared exactly, including case, and a name that is not listed is skipped without
  // an error. An empty vector just clears the selection.
  void SelectRows(LONG side, const std::vector<std::string>& names) {
    CFileView& list = List(side);
    // The Select flag below adds to what is already selected, so the old selection has to go
    // first.
    list.clearSelection();
    for (std::size_t row = 0; row < list.Rows().size(); ++row)
      if (std::find(names.begin(), names.end(), list.Rows()[row].name) != names.end())
        list.selectionModel()->select(list.model()->index(int(row), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
};

TEST_F(FileViewTest, HeadingsWidthsAndAlignment) {
  CFileView& list = List(kLocalSide);
  // Both tables are indexed by column number, so a new or moved column needs its entry at the same
  // position in each.
  const char* headings[] = {"File Name", "Size", "Last Modified", "Attributes"};
  const int widths[] = {128, 96, 128, 64};
  for (int column = 0; column < kColumnCount; ++column) {
    EXPECT_EQ(list.model()->headerData(column, Qt::Horizontal).toString().toStdString(), headings[column]);
    EXPECT_EQ(list.header()->sectionSize(column), widths[column]);
    // The alignment arrives as a number of combined flags, so the right-align bit is masked out.
    // File Name, column 0, is the one heading without it.
    const int alignment = list.model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
    EXPECT_EQ(bool(alignment & Qt::AlignRight), column > 0) << column;
  }
}

// The two recycle folders differ in depth: the one in the root of the drive is left out of the
// list, while the one below C:\top is an ordinary row.
TEST_F(FileViewTest, TheListShowsTheSelectedFolderByTheFiltersAndEachHeadingKeepsItsDirection) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    for (const char* folder : {"C:\\Recycled", "C:\\top\\RECYCLED", "C:\\top\\dir"}) MakeFolder(side, folder);
    for (const char* file : {"C:\\top\\b.txt", "C:\\top\\A.txt", "C:\\top\\hidden.txt", "C:\\top\\ro.txt"}) Write(side, file);
    SetAttributes(side, "C:\\top\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(side, "C:\\top\\ro.txt", FILE_ATTRIBUTE_READONLY);
    Tree(side).RefreshTree();
    // After a refresh the list shows the root of C:, so this also proves that Recycled is left out
    // there.
    EXPECT_EQ(Names(side), (std::vector<std::string>{"top", "WINDOWS"}));
    Select(side, "C:\\top");
    const std::vector<std::string> byName{"dir", "RECYCLED", "A.txt", "b.txt", "hidden.txt", "ro.txt"};
    EXPECT_EQ(Names(side), byName);
    // HasName ignores case: the file was written as hidden.txt.
    EXPECT_TRUE(List(side).HasName("HIDDEN.TXT"));
    app->Hidden = 0;
    app->ReadOnly = 0;
    // Changing the two settings does not touch rows already listed. Selecting another folder and
    // coming back makes the tree fill the list again under the new settings.
    Select(side, "C:\\");
    Select(side, "C:\\top");
    EXPECT_EQ(Names(side), (std::vector<std::string>{"dir", "RECYCLED", "A.txt", "b.txt"}));
    // Both settings go back to 1 before the refill, because the sorting steps below need all six
    // rows and the second side of the loop starts from the same app.
    app->Hidden = app->ReadOnly = 1;
    List(side).FillList("C:\\top");

    // A heading sorts ascending, then descending; Attributes leaves the order; Size has its own flag.
    List(side).OnColumnClick(kNameColumn);
    EXPECT_EQ(Names(side), byName);
    List(side).OnColumnClick(kNameColumn);
    // The whole list is reversed, folders included, so dir ends up last.
    EXPECT_EQ(Names(side), (std::vector<std::string>{"ro.txt", "hidden.txt", "b.txt", "A.txt", "RECYCLED", "dir"}));
    List(side).OnColumnClick(kAttributesColumn);
    EXPECT_EQ(Names(side), (std::vector<std::string>{"ro.txt", "hidden.txt", "b.txt", "A.txt", "RECYCLED", "dir"}));
    List(side).OnColumnClick(kSizeColumn);
    // The first click on Size sorts ascending even though Name was last left descending. Folders
    // then lead by ascending name, which puts dir before RECYCLED.
    EXPECT_EQ(Names(side).front(), "dir");
    // A refill sorts by name again.
    List(side).FillList("C:\\top");
    EXPECT_EQ(Names(side), byName);
  }
}

// The cost is checked through the recorded calls: one FindFirstFile, a run of FindNextNFiles and
// one FindClose, in that order.
TEST_F(FileViewTest, AListOfThePeerCostsOneRequestPerSixtyEntries) {
  // The counts lie around a batch boundary. With batches of 60, 58 files leave 59 entries after
  // the first, and one request gets them and sees the end. 59 files leave exactly 60, a full
  // batch, so a second request is needed to learn that nothing follows. 200 files give 201 / 60 +
  // 1 = 4 requests.
  for (int files : {0, 58, 59, 60, 200}) {
    SCOPED_TRACE(files);
    const std::string folder = "C:\\n" + std::to_string(files);
    MakeFolder(kRemoteSide, folder);
    for (int i = 0; i < files; ++i) Write(kRemoteSide, folder + "\\f" + std::to_string(i));
    // Recording starts once the folder is filled, so the log holds the calls of the listing alone.
    CommandCallLog::Start();
    // The returned count leaves out "." and "..", although both travel with the entries.
    EXPECT_EQ(List(kRemoteSide).FillList(folder), files);
    const std::vector<CommandCall> calls = CommandCallLog::Calls();
    ASSERT_FALSE(calls.empty());
    // After the first entry (".") come ".." and the files.
    const int afterFirst = files + 1;
    std::vector<std::string> expected{"USBCMD_FindFirstFile " + folder + "\\*.*"};
    for (int batch = 0; batch < afterFirst / BatchSize + 1; ++batch) expected.push_back("USBCMD_FindNextNFiles");
    expected.push_back("USBCMD_FindClose");
    EXPECT_EQ(Calls(), expected);
    CommandCallLog::Stop();
  }
}

TEST_F(FileViewTest, DoubleClickingAFolderOfACollapsedBranchSelectsItInTheTree) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    // The extra level gives inner a row of its own, so the last check can tell a refilled list
    // from one left unchanged.
    MakeFolder(side, "C:\\top\\inner\\deeper");
    Tree(side).RefreshTree();
    Select(side, "C:\\top");
    // The branch must still be closed here, otherwise the double-click would not show that an item
    // below a collapsed parent can be found and selected.
    ASSERT_FALSE(Item(side, "C:\\top")->isExpanded());
    ASSERT_EQ(Names(side), std::vector<std::string>{"inner"});
    List(side).OnDblClk(List(side).model()->index(0, 0));
    EXPECT_EQ(Tree(side).SelectedItem(), Item(side, "C:\\top\\inner"));
    EXPECT_EQ(documents[side]->CurrentPath, "C:\\top\\inner");
    EXPECT_EQ(Names(side), std::vector<std::string>{"deeper"});
  }
}

TEST_F(FileViewTest, DeletingRowsRemovesThemOnTheirPcAndTellsThePeer) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    for (const char* file : {"C:\\top\\one.txt", "C:\\top\\two.txt", "C:\\top\\kept.txt"}) {
      MakeFolder(side, "C:\\top");
      Write(side, file);
    }
    MakeFolder(side, "C:\\top\\sub\\inner");
    Tree(side).RefreshTree();
    Select(side, "C:\\top");
    // One plain file and one folder with contents are chosen, so the deletion has to descend into
    // sub before it can remove it.
    SelectRows(side, {"one.txt", "sub"});
    EXPECT_TRUE(List(side).Commands().Update(ID_EDIT_DELETE).enabled);

    // The answer is queued before DoDelete, which asks its question while it runs.
    dialogs.answerMessage(IDNO);
    List(side).DoDelete();
    EXPECT_TRUE(Present(side, "C:\\top\\one.txt"));
    // A declined deletion sends the peer no refresh. On the second side this also relies on the
    // first round having taken its own record.
    EXPECT_TRUE(TakeSeenOnB().empty());

    dialogs.answerMessage(IDYES);
    List(side).DoDelete();
    EXPECT_EQ(dialogs.shown().back().text, "Are you sure that you want to delete these files?");
    EXPECT_FALSE(Present(side, "C:\\top\\one.txt"));
    EXPECT_FALSE(Present(side, "C:\\top\\sub"));
    EXPECT_TRUE(Present(side, "C:\\top\\two.txt"));
    EXPECT_TRUE(Present(side, "C:\\top\\kept.txt"));
    EXPECT_EQ(Names(side), (std::vector<std::string>{"kept.txt", "two.txt"}));
    // The refresh reaches B some time after DoDelete returns. The wait looks at the records
    // without taking them, so the next line still finds them.
    EXPECT_TRUE(PumpUntil([&] { return !testing::SeenOnB().empty(); }));
    // The code depends on where the rows were: 0x03 for the local list and 0x13 for the peer's.
    // The whole vector is compared, so one deletion of two rows must produce exactly one refresh.
    EXPECT_EQ(TakeSeenOnB(), (std::vector<SeenRefresh>{{side == kLocalSide ? 0x03u : 0x13u, "", "C:\\top"}}));
    List(side).clearSelection();
    EXPECT_FALSE(List(side).Commands().Update(ID_EDIT_DELETE).enabled);
  }
}

TEST_F(FileViewTest, ViewingAFileOfThePeerOpensAReadOnlyCopyOnThisPc) {
  MakeFolder(kRemoteSide, "C:\\docs");
  Write(kRemoteSide, "C:\\docs\\note.txt", "from B");
  Write(kRemoteSide, "C:\\docs\\tool.exe", "MZ");
  const std::string copy = JoinPath(PrintCopyFolder(), "note.txt");
  // An earlier read-only copy of that name is replaced.
  fs::create_directories(Pc(kLocalSide).hostPath(PrintCopyFolder()));
  Write(kLocalSide, copy, "old");
  // The old copy is made read-only because a plain overwrite of such a file would be refused.
  SetAttributes(kLocalSide, copy, FILE_ATTRIBUTE_READONLY);
  Tree(kRemoteSide).RefreshTree();
  Select(kRemoteSide, "C:\\docs");
  // Earlier shell calls are dropped, so the counts below start from zero.
  win32::clearRecordedShellCalls();

  SelectRows(kRemoteSide, {"note.txt"});
  List(kRemoteSide).OnDblClk(List(kRemoteSide).selectionModel()->selectedRows().front());
  EXPECT_EQ(transfer::testing::ReadHostFile(Pc(kLocalSide).hostPath(copy)), "from B");
  {
    // Win32 calls act on the machine in scope, and the copy lies on PC A, so A is made current for
    // this query.
    win32::MachineScope onA(pcs.a());
    EXPECT_TRUE(GetFileAttributesA(copy.c_str()) & FILE_ATTRIBUTE_READONLY);
  }
  // The host file is checked too: the fetched copy must not have an execute bit for owner, group
  // or others.
  const auto mode = fs::status(Pc(kLocalSide).hostPath(copy)).permissions();
  EXPECT_EQ(mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), fs::perms::none);
  const std::vector<win32::ShellCall> calls = win32::recordedShellCalls();
  // This has to be an ASSERT, since calls[0] is read right after it.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "open");
  EXPECT_EQ(calls[0].file, copy);
  EXPECT_EQ(calls[0].directory, WindowsFolder());
  EXPECT_EQ(calls[0].showCommand, SW_SHOWNORMAL);

  // A program of the peer is neither fetched nor run, double-click or View.
  SelectRows(kRemoteSide, {"tool.exe"});
  // Two answers are queued, one for the double-click and one for OpenSelected, as each attempt
  // shows its own message.
  dialogs.answerMessage(IDOK);
  dialogs.answerMessage(IDOK);
  List(kRemoteSide).OnDblClk(List(kRemoteSide).selectionModel()->selectedRows().front());
  List(kRemoteSide).OpenSelected("Open");
  EXPECT_EQ(dialogs.shown().back().text, "Can't view this file.");
  EXPECT_FALSE(Present(kLocalSide, JoinPath(PrintCopyFolder(), "tool.exe")));
  // The one recorded call is still the opening of note.txt, so neither attempt reached the shell.
  EXPECT_EQ(win32::recordedShellCalls().size(), 1u);
}

TEST_F(FileViewTest, TheSameFolderTestRefusesADestinationInsideTheRows) {
  MakeFolder(kLocalSide, "C:\\top\\sub\\deep");
  Write(kLocalSide, "C:\\top\\file.txt", "12345");
  Tree(kLocalSide).RefreshTree();
  Select(kLocalSide, "C:\\top");
  struct Case {
    const char* destination;
    bool refused;
  };
  const Case cases[] = {{"C:\\top", true},         {"c:\\TOP\\sub", true}, {"C:\\top\\sub\\deep", true},
                        {"C:\\top\\subway", false}, {"C:\\", false},         {"C:\\other", false}};
  for (const Case& c : cases) {
    if (c.refused) dialogs.answerMessage(IDOK);
    const std::string destination = c.destination;
    DWORD total = 0;
    EXPECT_EQ(List(kLocalSide).SelectionTotal({"file.txt", "sub"}, total, &destination), !c.refused) << c.destination;
    if (c.refused) {
      EXPECT_EQ(dialogs.shown().back().text, "The destination folder and the source folder are the same.");
    }
    // An accepted selection adds up to 5, the bytes of file.txt, since sub holds no files. A
    // refused one leaves the total at 0.
    EXPECT_EQ(total, c.refused ? 0u : 5u) << c.destination;
  }
}

TEST_F(FileViewTest, DragOverAndDropOnTheListDecideByRowsKeysAndSides) {
  for (const char* path : {"C:\\top\\dir", "F:\\x"}) MakeFolder(kLocalSide, path);
  Write(kLocalSide, "C:\\top\\a.txt");
  Tree(kLocalSide).RefreshTree();
  Select(kLocalSide, "C:\\top");
  CFileView& list = List(kLocalSide);
  // The window must be shown so that rows and viewport have real positions for the points below.
  list.window()->show();
  const auto pointOf = [&](const std::string& name) {
    for (std::size_t row = 0; row < list.Rows().size(); ++row)
      if (list.Rows()[row].name == name) return list.visualRect(list.model()->index(int(row), 0)).center();
    // A name that is not listed gives a null point.
    return QPoint();
  };
  // Two pixels above the bottom edge of the viewport lies below the two rows, so this point hits
  // empty space.
  const QPoint space(5, list.viewport()->height() - 2);
  const LONG stamp = documents[kLocalSide]->Stamp, otherStamp = documents[kRemoteSide]->Stamp;
  const DWORD none = formkit::DROPEFFECT_NONE, copy = formkit::DROPEFFECT_COPY, move = formkit::DROPEFFECT_MOVE;
  struct Case {
    const char* over;  // a row's name, or null for empty space
    LONG sourceSide, sourceIsList, sourceStamp;
    const char* dragged;
    const char* parent;
    DWORD keys;
    bool selected;  // the row is one of the selection
    DWORD effect;
    const char* target;
  };
  // Within one PC, the same drive means move, and MK_CONTROL or another drive, as with F:\x, means
  // copy. Anything from the other PC is copied. A folder row is its own target, while a file row
  // or empty space stands for the listed folder. Rows dragged from this same list are refused
  // there, because they would land where they already are; the same path from a window with
  // another stamp is a move.
  const Case cases[] = {
      {"dir", 0, 0, otherStamp, "C:\\src\\t", "C:\\src", 0, false, move, "C:\\top\\dir"},
      {"dir", 0, 0, otherStamp, "C:\\src\\t", "C:\\src", formkit::MK_CONTROL, false, copy, "C:\\top\\dir"},
      {"dir", 0, 0, otherStamp, "F:\\x", "F:\\", 0, false, copy, "C:\\top\\dir"},
      {"dir", 1, 1, otherStamp, "C:\\src", "C:\\src", 0, false, copy, "C:\\top\\dir"},
      {"a.txt", 0, 1, stamp, "C:\\top", "C:\\top", 0, false, none, nullptr},
      {"a.txt", 0, 1, otherStamp, "C:\\top", "C:\\top", 0, false, move, "C:\\top"},
      {"dir", 0, 1, stamp, "C:\\top", "C:\\top", 0, true, none, nullptr},
      {nullptr, 0, 1, stamp, "C:\\top", "C:\\top", 0, false, none, nullptr},
      {nullptr, 0, 0, stamp, "C:\\src\\t", "C:\\src", 0, false, move, "C:\\top"},
      {"dir", 0, 0, otherStamp, "C:\\", "", 0, false, none, nullptr},  // a drive dragged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.over ? c.over : "(space)") << " " << c.dragged << " " << c.keys);
    // These five fields describe the drag under way and are set here in place of a real drag
    // source.
    app->SourceSide = c.sourceSide;
    app->SourceIsList = c.sourceIsList;
    app->SourceStamp = c.sourceStamp;
    app->DraggedPath = c.dragged;
    app->SourceParentPath = c.parent;
    SelectRows(kLocalSide, c.selected ? std::vector<std::string>{c.over} : std::vector<std::string>{});
    const QPoint point = c.over ? pointOf(c.over) : space;
    EXPECT_EQ(list.OnDragEnter(c.keys, point), c.effect);
    // Entering and moving over the same point must give the same effect.
    EXPECT_EQ(list.OnDragOver(c.keys, point), c.effect);
    if (c.effect == none) continue;
    // Both flags are cleared so that the last check shows this drop set RefreshTarget, not an
    // earlier case.
    documents[kLocalSide]->RefreshPending = documents[kLocalSide]->RefreshTarget = 0;
    EXPECT_TRUE(list.OnDrop(c.effect, point));
    EXPECT_EQ(app->TargetStamp, stamp);
    EXPECT_EQ(app->DropTargetPath, c.target);
    EXPECT_EQ(app->TargetPath, c.target);
    EXPECT_EQ(app->DestinationSide, kLocalSide);
    EXPECT_EQ(documents[kLocalSide]->RefreshTarget, 1);
  }
}

TEST_F(FileViewTest, AnUpdateWithAnEmptyPathOnlyRepaints) {
  Tree(kRemoteSide).RefreshTree();
  const std::vector<std::string> before = Names(kRemoteSide);
  ASSERT_FALSE(before.empty());
  // The names alone could not tell a repaint from a new listing of the same folder. The empty call
  // log can, since listing the peer's folder needs requests.
  CommandCallLog::Start();
  const std::string empty;
  documents[kRemoteSide]->UpdateAllViews(&Tree(kRemoteSide), 0, &empty);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Names(kRemoteSide), before);
}

}  // namespace
}  // namespace orvex
