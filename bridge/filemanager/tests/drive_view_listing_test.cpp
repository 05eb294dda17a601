// The drive tree's listing on both PCs: drives as roots, folders listed as they expand, branches
// kept in step with the peer's changes, and items found by path.
#include "drive_view_fixture.h"
#include "drive_view_support.h"
#include "main_frame.h"

namespace orvex {
namespace {

using testing::DriveViewTest;
namespace fs = std::filesystem;

// Checks the tree of each machine window against real folders on the two test PCs. A test makes or
// removes folders on disk, has the tree read them by RefreshTree, an expansion, a sync or a change
// event from B, and then looks items up by path and compares the texts of their children. A folder
// with sub-folders not yet listed holds one dummy child with an empty text, which gives it its
// expand button. The local and remote trees must mostly look the same, so many tests loop over
// both; for the remote one the log of USBCMD requests is often compared too, including their
// order. The last two tests call the sorting and path-splitting helpers directly, without the
// application.
constexpr LONG kSides[] = {kLocalSide, kRemoteSide};

TEST_F(DriveViewTest, DrivesAreRootsInLetterOrderAndTheFirstFixedDriveIsSelectedAndExpanded) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    CommandCallLog::Start();
    // The mask and the path start with wrong values, so the right ones found below must have been
    // written by this refresh.
    documents[side]->CdromMask = 0;
    documents[side]->CurrentPath = "elsewhere";
    Tree(side).RefreshTree();

    EXPECT_EQ(Roots(side), (std::vector<std::string>{"A:\\", "C:\\", "D:\\", "F:\\"}));
    std::vector<int> images;
    // The image tells the kind of drive: 1 for the removable A:, 0 for the fixed C: and F:, 2 for
    // the CD-ROM D:.
    for (const char* root : {"A:\\", "C:\\", "D:\\", "F:\\"}) images.push_back(CDriveView::ImageOf(Item(side, root)));
    EXPECT_EQ(images, (std::vector<int>{1, 0, 2, 0}));
    // Removable and CD-ROM drives keep a dummy without being touched; an empty fixed drive has none.
    EXPECT_EQ(Children(Item(side, "A:\\")), std::vector<std::string>{""});
    EXPECT_EQ(Children(Item(side, "D:\\")), std::vector<std::string>{""});
    EXPECT_TRUE(Children(Item(side, "F:\\")).empty());
    // Bit 0 stands for A:, so D: is bit 3 and the mask is 8.
    EXPECT_EQ(documents[side]->CdromMask, DWORD{1} << 3);
    // A: comes first by letter but is removable, so the selection goes to C:.
    EXPECT_EQ(Tree(side).SelectedItem(), Item(side, "C:\\"));
    EXPECT_TRUE(Item(side, "C:\\")->isExpanded());
    EXPECT_EQ(Children(Item(side, "C:\\")), std::vector<std::string>{"WINDOWS"});
    EXPECT_EQ(documents[side]->CurrentPath, "C:\\");
    if (side == kRemoteSide) {
      // A: and D: are asked for their type and nothing else, which keeps the refresh from touching
      // a medium. The fixed drives also get a FolderInside request, which decides whether they
      // receive a dummy.
      const std::vector<std::string> expected{
          "USBCMD_GetLogicalDrives",
          "USBCMD_GetDriveType A:\\",
          "USBCMD_GetDriveType C:\\",
          "USBCMD_FolderInside C:\\",
          // C: is selected, and the list shows it; then it expands once.
          "USBCMD_FindFirstFile C:\\*.*",
          "USBCMD_FindNextNFiles",
          "USBCMD_FindClose",
          "USBCMD_FindFirstFile C:\\*.*",
          "USBCMD_FolderInside C:\\WINDOWS",
          "USBCMD_FindNextNStates C:\\",
          "USBCMD_FindClose",
          "USBCMD_GetDriveType D:\\",
          "USBCMD_GetDriveType F:\\",
          "USBCMD_FolderInside F:\\",
      };
      EXPECT_EQ(Calls(), expected);
    }
    CommandCallLog::Stop();
  }
}

TEST_F(DriveViewTest, ExpandingListsFoldersByTheFiltersAndCollapsingGivesBackTheButton) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    // The same name stands in the root and one level down, in different case, to show that hiding
    // it depends on the level and not on the spelling.
    for (const char* folder : {"C:\\Recycled", "C:\\top\\recycled", "C:\\top\\plain\\deep", "C:\\top\\ro",
                               "C:\\top\\hid", "C:\\top\\arc", "C:\\top\\sys", "C:\\top\\Beta"})
      MakeFolder(side, folder);
    Write(side, "C:\\top\\file.txt");
    // A folder is read-only by its host permissions.
    fs::permissions(Pc(side).hostPath("C:\\top\\ro"), fs::perms::owner_write | fs::perms::group_write |
                    fs::perms::others_write, fs::perm_options::remove);
    const std::pair<const char*, DWORD> attributes[] = {{"C:\\top\\hid", FILE_ATTRIBUTE_HIDDEN},
                                                        {"C:\\top\\arc", FILE_ATTRIBUTE_ARCHIVE},
                                                        {"C:\\top\\sys", FILE_ATTRIBUTE_SYSTEM}};
    for (const auto& [path, attribute] : attributes) SetAttributes(side, path, FILE_ATTRIBUTE_DIRECTORY | attribute);
    Tree(side).RefreshTree();

    // "RECYCLED" in any case is hidden in a root only.
    EXPECT_EQ(Children(Item(side, "C:\\")), (std::vector<std::string>{"top", "WINDOWS"}));
    ASSERT_TRUE(Expand(side, "C:\\top"));
    // Sorted ignoring case: Beta falls between arc and hid, where a plain byte comparison would
    // put it first.
    const std::vector<std::string> all{"arc", "Beta", "hid", "plain", "recycled", "ro", "sys"};
    EXPECT_EQ(Children(Item(side, "C:\\top")), all);
    // plain has a sub-folder and so a dummy; Beta has none and so no button.
    EXPECT_EQ(Children(Item(side, "C:\\top\\plain")), std::vector<std::string>{""});
    EXPECT_TRUE(Children(Item(side, "C:\\top\\Beta")).empty());

    struct FilterCase {
      // The application setting to switch, as a pointer to member: 0 hides folders with the
      // attribute, 1 shows them.
      LONG COrvexApp::*setting;
      const char* hidden;
    };
    const FilterCase filters[] = {{&COrvexApp::ReadOnly, "ro"},
                                  {&COrvexApp::Hidden, "hid"},
                                  {&COrvexApp::Archive, "arc"},
                                  {&COrvexApp::System, "sys"}};
    // One setting is off at a time and is put back to 1 at the end of the pass, so a single folder
    // goes missing each time and the other side starts with everything shown.
    for (const FilterCase& filter : filters) {
      SCOPED_TRACE(filter.hidden);
      (*app).*filter.setting = 0;
      // Collapsing throws the listed children away and leaves a dummy, so the next expansion reads
      // the folder again under the changed setting.
      Collapse(side, "C:\\top");
      EXPECT_EQ(Children(Item(side, "C:\\top")), std::vector<std::string>{""});
      ASSERT_TRUE(Expand(side, "C:\\top"));
      std::vector<std::string> shown = all;
      std::erase(shown, filter.hidden);
      EXPECT_EQ(Children(Item(side, "C:\\top")), shown);
      (*app).*filter.setting = 1;
    }

    // Collapsing the branch of the selection leaves the list showing the collapsed folder.
    ASSERT_TRUE(Expand(side, "C:\\top\\plain"));
    // The selected item is about to vanish with its branch. The selection and the current path
    // must move up to the folder being collapsed, or the document would name a folder the tree no
    // longer shows.
    Select(side, "C:\\top\\plain\\deep");
    EXPECT_EQ(documents[side]->CurrentPath, "C:\\top\\plain\\deep");
    Collapse(side, "C:\\top\\plain");
    EXPECT_EQ(Tree(side).SelectedItem(), Item(side, "C:\\top\\plain"));
    EXPECT_EQ(documents[side]->CurrentPath, "C:\\top\\plain");
    EXPECT_EQ(Children(Item(side, "C:\\top\\plain")), std::vector<std::string>{""});
    // Now the collapsed folder is itself the selection, so the current path has to stay as it is.
    Select(side, "C:\\top\\plain");
    Collapse(side, "C:\\top\\plain");
    EXPECT_EQ(documents[side]->CurrentPath, "C:\\top\\plain");
  }
}

TEST_F(DriveViewTest, ARemovableDriveWithOnlyFilesLosesItsButtonOneThatCannotBeListedKeepsIt) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    // The drive had a dummy without having been read. Expanding it finds a file but no folder, so
    // the dummy goes, and with it the button; Expand returns false because nothing stays open.
    Write(side, "A:\\only.txt");
    EXPECT_FALSE(Expand(side, "A:\\"));
    EXPECT_TRUE(Children(Item(side, "A:\\")).empty());

    // No medium: the drive's folder is not there at all.
    fs::remove_all(Pc(side).folder() / "A");
    // Brings the dummy back, which the expansion above had removed, so that keeping it on a failed
    // listing can be seen.
    Tree(side).RefreshTree();
    EXPECT_FALSE(Expand(side, "A:\\"));
    EXPECT_EQ(Children(Item(side, "A:\\")), std::vector<std::string>{""});
    // D: is there but its folder holds nothing at all, and it too stays closed and keeps its
    // dummy.
    EXPECT_FALSE(Expand(side, "D:\\"));
    EXPECT_EQ(Children(Item(side, "D:\\")), std::vector<std::string>{""});
  }
}

TEST_F(DriveViewTest, ARemoteExpansionAndCollapseMakeTheirRequestsInOrder) {
  // Makes f100 to f169, enough that the states of the entries do not come in one request.
  for (int i = 0; i < 70; ++i) MakeFolder(kRemoteSide, "C:\\many\\f" + std::to_string(100 + i));
  MakeFolder(kRemoteSide, "C:\\many\\f100\\inner");
  Tree(kRemoteSide).RefreshTree();

  CommandCallLog::Start();
  ASSERT_TRUE(Expand(kRemoteSide, "C:\\many"));
  // FindFirstFile returns the entry "." first, and that one is asked about singly, hence the path
  // ending in \. in the log. The rest arrive through two FindNextNStates requests, which spares a
  // FolderInside request for each of the 70 folders.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"USBCMD_FindFirstFile C:\\many\\*.*", "USBCMD_FolderInside C:\\many\\.",
                                               "USBCMD_FindNextNStates C:\\many", "USBCMD_FindNextNStates C:\\many",
                                               "USBCMD_FindClose"}));
  EXPECT_EQ(Item(kRemoteSide, "C:\\many")->childCount(), 70);
  // f100 holds a folder and f101 does not, so the batched states must have told them apart.
  EXPECT_EQ(Children(Item(kRemoteSide, "C:\\many\\f100")), std::vector<std::string>{""});
  EXPECT_TRUE(Children(Item(kRemoteSide, "C:\\many\\f101")).empty());

  CommandCallLog::Start();
  Collapse(kRemoteSide, "C:\\many");
  // Collapsing costs one request, which settles whether the folder gets its dummy back.
  EXPECT_EQ(Calls(), std::vector<std::string>{"USBCMD_FolderInside C:\\many"});
  EXPECT_EQ(Children(Item(kRemoteSide, "C:\\many")), std::vector<std::string>{""});
}

TEST_F(DriveViewTest, APeersChangeKeepsTheExpandedBranchesAndBringsThemUpToDate) {
  for (const char* folder : {"C:\\top\\x", "C:\\top\\y", "C:\\top\\z\\deep\\deeper"}) MakeFolder(kRemoteSide, folder);
  Tree(kRemoteSide).RefreshTree();
  for (const char* path : {"C:\\top", "C:\\top\\z", "C:\\top\\z\\deep"}) ASSERT_TRUE(Expand(kRemoteSide, path));
  Select(kRemoteSide, "C:\\top\\z");

  // The changes lie at two levels, in C:\top and in C:\top\z\deep, while the event below names
  // C:\top alone; the expanded branches beneath it must be brought up to date as well.
  fs::remove_all(Pc(kRemoteSide).hostPath("C:\\top\\y"));
  fs::remove_all(Pc(kRemoteSide).hostPath("C:\\top\\z\\deep\\deeper"));
  for (const char* folder : {"C:\\top\\M", "C:\\top\\b\\inside", "C:\\top\\z\\deep\\new"}) MakeFolder(kRemoteSide, folder);

  CommandCallLog::Start();
  // The event reaches A later, through its message loop, so the count is taken before B reports
  // and the test pumps until it has grown by one.
  const int events = RecordCount("event 9");
  {
    // B made a folder in C:\top of its own disk: its local window, one window.
    win32::MachineScope onB(pcs.b());
    ASSERT_TRUE(USBCMD_RefreshDirectory(kChangeNewFolder, "", "C:\\top"));
  }
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == events + 1; }));

  EXPECT_TRUE(Item(kRemoteSide, "C:\\top")->isExpanded());
  // y is gone, and b and M are in their sorted places beside the items that stayed.
  EXPECT_EQ(Children(Item(kRemoteSide, "C:\\top")), (std::vector<std::string>{"b", "M", "x", "z"}));
  EXPECT_EQ(Children(Item(kRemoteSide, "C:\\top\\b")), std::vector<std::string>{""});
  EXPECT_TRUE(Item(kRemoteSide, "C:\\top\\z")->isExpanded());
  EXPECT_TRUE(Item(kRemoteSide, "C:\\top\\z\\deep")->isExpanded());
  EXPECT_EQ(Children(Item(kRemoteSide, "C:\\top\\z\\deep")), std::vector<std::string>{"new"});
  EXPECT_EQ(Tree(kRemoteSide).SelectedItem(), Item(kRemoteSide, "C:\\top\\z"));
  // The five requests that listing one expanded folder takes, with the first entry "." again asked
  // about singly.
  const auto listing = [](const std::string& folder) {
    return std::vector<std::string>{"USBCMD_FolderInside " + folder, "USBCMD_FindFirstFile " + folder + "\\*.*",
                                    "USBCMD_FolderInside " + folder + "\\.", "USBCMD_FindNextNStates " + folder,
                                    "USBCMD_FindClose"};
  };
  // The requests follow the tree downwards. After the drives come the 5 for C:\top, 3 for its
  // collapsed children, 5 each for z and deep, 1 for the new folder in deep and 3 for the list: 23
  // with the first.
  std::vector<std::string> expected{"USBCMD_GetLogicalDrives"};
  const std::vector<std::string> top = listing("C:\\top");
  expected.insert(expected.end(), top.begin(), top.end());
  // The collapsed children are asked about their sub-folders only; the expanded ones are listed.
  for (const char* folder : {"C:\\top\\b", "C:\\top\\M", "C:\\top\\x"}) expected.push_back(std::string("USBCMD_FolderInside ") + folder);
  for (const char* folder : {"C:\\top\\z", "C:\\top\\z\\deep"}) {
    const std::vector<std::string> calls = listing(folder);
    expected.insert(expected.end(), calls.begin(), calls.end());
  }
  expected.push_back("USBCMD_FolderInside C:\\top\\z\\deep\\new");
  // The list shows the selected folder again.
  for (const char* call : {"USBCMD_FindFirstFile C:\\top\\z\\*.*", "USBCMD_FindNextNFiles", "USBCMD_FindClose"})
    expected.push_back(call);
  EXPECT_EQ(Calls(), expected);
  // The local window's tree was not touched.
  EXPECT_EQ(Children(Item(kLocalSide, "C:\\")), std::vector<std::string>{"WINDOWS"});
}

TEST_F(DriveViewTest, PathsOfTheEventNoItemShowsRefreshNothing) {
  Tree(kRemoteSide).RefreshTree();
  CommandCallLog::Start();
  const int events = RecordCount("event 9");
  {
    win32::MachineScope onB(pcs.b());
    // Paths are compared as text, so one containing .. matches no item even though its folders
    // could be resolved; the empty path below matches none either.
    ASSERT_TRUE(USBCMD_RefreshDirectory(kChangeNewFolder, "", "C:\\nowhere\\..\\x"));
    ASSERT_TRUE(USBCMD_RefreshDirectory(kChangeNewFolder, "", ""));
  }
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == events + 2; }));
  // The tree refreshes nothing; the list reads its folder again, as after every report.
  const std::vector<std::string> each{"USBCMD_GetLogicalDrives", "USBCMD_FindFirstFile C:\\*.*",
                                      "USBCMD_FindNextNFiles", "USBCMD_FindClose"};
  // Two reports make the list read its folder twice: they are not merged into one.
  std::vector<std::string> expected = each;
  expected.insert(expected.end(), each.begin(), each.end());
  EXPECT_EQ(Calls(), expected);
  EXPECT_TRUE(Item(kRemoteSide, "C:\\")->isExpanded());
}

TEST_F(DriveViewTest, AnExpandedDriveLeftEmptyKeepsOneDummyAndCollapsesAfterTheSync) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    MakeFolder(side, "F:\\x");
    MakeFolder(side, "C:\\top\\inner");
    Tree(side).RefreshTree();
    ASSERT_TRUE(Expand(side, "F:\\"));
    fs::remove_all(Pc(side).hostPath("F:\\x"));

    // The drive is still expanded when its last folder goes. The sync leaves one dummy, and the
    // drive is then the selection and the current path.
    Tree(side).SyncBranch("F:\\");
    EXPECT_EQ(Children(Item(side, "F:\\")), std::vector<std::string>{""});
    EXPECT_EQ(Tree(side).SelectedItem(), Item(side, "F:\\"));
    EXPECT_EQ(documents[side]->CurrentPath, "F:\\");
    // The collapse comes later from the message loop, not within SyncBranch, so the test has to
    // pump. The item is looked up anew on every check.
    ASSERT_TRUE(PumpUntil([&] { return !Item(side, "F:\\")->isExpanded(); }));
    EXPECT_EQ(Children(Item(side, "F:\\")), std::vector<std::string>{""});

    // A collapsed folder with sub-folders keeps its one dummy.
    Tree(side).SyncBranch("C:\\top");
    // Both kinds of sync run on a folder that was never expanded; neither may list it or add a
    // second dummy.
    Tree(side).SyncBranchDeep("C:\\top");
    EXPECT_EQ(Children(Item(side, "C:\\top")), std::vector<std::string>{""});
  }
}

TEST_F(DriveViewTest, TheListOpeningAFolderReListsTheSelectedBranchAndSelectsIt) {
  for (LONG side : kSides) {
    SCOPED_TRACE(side);
    for (const char* folder : {"C:\\top\\a\\deep", "C:\\top\\b"}) MakeFolder(side, folder);
    Tree(side).RefreshTree();
    Select(side, "C:\\top");
    CommandCallLog::Start();
    // This request makes the update below mean that the named child of the selected folder is to
    // be opened. The tree sets it back to 0 once it has done so.
    documents[side]->SelectChildRequest = 1;
    const std::string name = "b";
    // The list is passed as the sender and the name as a pointer, so the string has to live
    // through the call. "b" carries no path: it is taken within the selected C:\top, which had not
    // been expanded.
    documents[side]->UpdateAllViews(documents[side]->FileView, 0, &name);

    EXPECT_EQ(documents[side]->SelectChildRequest, 0);
    EXPECT_EQ(Children(Item(side, "C:\\top")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Children(Item(side, "C:\\top\\a")), std::vector<std::string>{""});
    EXPECT_EQ(Tree(side).SelectedItem(), Item(side, "C:\\top\\b"));
    EXPECT_EQ(documents[side]->CurrentPath, "C:\\top\\b");
    if (side == kRemoteSide) {
      // Listing on this path fetches the files with FindNextNFiles and asks about each folder
      // singly, unlike an expansion, which gets the states in batches.
      const std::vector<std::string> expected{"USBCMD_FindFirstFile C:\\top\\*.*", "USBCMD_FindNextNFiles",
                                              "USBCMD_FolderInside C:\\top\\a", "USBCMD_FolderInside C:\\top\\b",
                                              "USBCMD_FindClose",
                                              // The list shows the folder selected.
                                              "USBCMD_FindFirstFile C:\\top\\b\\*.*", "USBCMD_FindNextNFiles",
                                              "USBCMD_FindClose"};
      EXPECT_EQ(Calls(), expected);
    }
    CommandCallLog::Stop();
  }
}

// B's machine names drive kinds no drive has, and holds folders whose host names no Windows folder
// could have.
class HostileDrivesTest : public DriveViewTest {
 protected:
  HostileDrivesTest() {
    for (const auto& [letter, type] : {std::pair{'G', 7u}, std::pair{'H', 0u}, std::pair{'I', 0xFFFFFFFFu}}) {
      // The folders really exist, so the kind reported for the drive is what keeps it out of the
      // roots.
      fs::create_directories(pcs.pcB().folder() / std::string(1, letter));
      pcs.b().mapDrive(letter, pcs.pcB().folder() / std::string(1, letter), type);
    }
  }
};

TEST_F(HostileDrivesTest, DrivesOfNoKnownKindAndNamesNoFolderCanHoldAreNotShown) {
  // A Windows path cannot carry these names, as a backslash separates folders there, so they are
  // appended to the host path. Of the five, good is the one that may appear.
  for (const char* name : {"good", "back\\slash", "colon:", "ctl\x01", "star*"})
    fs::create_directories(Pc(kRemoteSide).hostPath("C:\\odd") / name);
  Tree(kRemoteSide).RefreshTree();
  EXPECT_EQ(Roots(kRemoteSide), (std::vector<std::string>{"A:\\", "C:\\", "D:\\", "F:\\"}));
  ASSERT_TRUE(Expand(kRemoteSide, "C:\\odd"));
  EXPECT_EQ(Children(Item(kRemoteSide, "C:\\odd")), std::vector<std::string>{"good"});
}

TEST_F(DriveViewTest, ItemsAreFoundByTheirExactPathAndADummyNeverMatches) {
  MakeFolder(kLocalSide, "C:\\a\\b\\c");
  Tree(kLocalSide).RefreshTree();
  ASSERT_TRUE(Expand(kLocalSide, "C:\\a"));
  CDriveView& tree = Tree(kLocalSide);
  // Item 0 is A:\, so 1 is C:\. Its first child is a, which sorts before WINDOWS; b exists as an
  // item because a was expanded above.
  QTreeWidgetItem* root = tree.topLevelItem(1);
  QTreeWidgetItem* a = root->child(0);
  QTreeWidgetItem* b = a->child(0);
  struct Case {
    const char* path;
    QTreeWidgetItem* found;
  };
  // An exact match is needed: other case, a trailing or doubled backslash, a drive without its
  // backslash and an unmapped drive all find nothing.
  const Case cases[] = {
      {"C:\\", root},     {"C:\\a", a},           {"C:\\a\\b", b},      {"C:\\A\\b", nullptr},
      {"C:\\x\\b", nullptr}, {"C:\\a\\", nullptr},  {"", nullptr},        {"C:\\\\a", nullptr},
      {"C:\\a\\b\\", nullptr}, {"C:", nullptr},     {"G:\\", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(tree.FindItemByPath(nullptr, c.path), c.found) << c.path;
  // b is not expanded: its only child is a dummy, which no path reaches.
  ASSERT_EQ(Children(b), std::vector<std::string>{""});
  // The dummy's text is empty as well, so comparing texts alone would return it here.
  EXPECT_EQ(tree.FindItemByPath(b, ""), nullptr);
  EXPECT_EQ(tree.FindItemByPath(a, "b"), b);
  EXPECT_EQ(tree.GetItemPath(b), "C:\\a\\b");
  EXPECT_EQ(tree.GetItemPath(root), "C:\\");
  // A part of 300 characters, longer than a Win32 path may normally be, simply finds nothing.
  EXPECT_EQ(tree.FindItemByPath(nullptr, "C:\\a\\" + std::string(300, 'n')), nullptr);
}

TEST(DriveViewOrder, NamesSortIgnoringCaseAndKeepTheirListedOrderWhenEqual) {
  struct Entry {
    std::string name;
    // The position before sorting, which tells apart names that are equal when case is ignored.
    int listed;
  };
  std::vector<Entry> entries{{"beta", 0}, {"Alpha", 1}, {"BETA", 2}, {"_x", 3}, {"alpha", 4}, {"a", 5}};
  SortByName(entries);
  std::vector<int> order;
  for (const Entry& entry : entries) order.push_back(entry.listed);
  // Alpha (1) stays before alpha (4) and beta (0) before BETA (2), so the sort is stable. _x comes
  // last because the underscore lies after the capital letters but before the small ones: names
  // compare as if in capitals.
  EXPECT_EQ(order, (std::vector<int>{5, 1, 4, 0, 2, 3}));
}

TEST(DriveViewPaths, APathSplitsIntoTheTextsOfItsItems) {
  struct Case {
    const char* path;
    const char* head;
    const char* rest;
    bool last;
  };
  // A drive keeps its backslash in head, since that is the text of a root item. For "a" and "a\"
  // the rest is empty in both, and last alone tells them apart: it is false when a backslash
  // follows.
  const Case cases[] = {{"C:\\", "C:\\", "", true},   {"C:\\a\\b", "C:\\", "a\\b", false}, {"a\\b", "a", "b", false},
                        {"a", "a", "", true},         {"a\\", "a", "", false},           {"", "", "", true}};
  for (const Case& c : cases) {
    const PathStep step = SplitFirstComponent(c.path);
    EXPECT_EQ(step.head, c.head) << c.path;
    EXPECT_EQ(step.rest, c.rest) << c.path;
    EXPECT_EQ(step.last, c.last) << c.path;
  }
}

}  // namespace
}  // namespace orvex
