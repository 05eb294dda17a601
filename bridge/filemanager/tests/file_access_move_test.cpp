// Moves: renames and merges on one drive, copies then deletes across the cable, and every way a
// move can fall short, each keeping the source of the item that fell short.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "file_access_fixture.h"

namespace orvex::testing {
namespace {

// Moves a small tree within one PC and across the cable, then checks the files on both sides, the
// counts in ItemResult and the exact requests sent. On one drive the engine renames whatever has
// no counterpart and merges the rest, deleting file by file. Across the cable it copies the whole
// item first and deletes the source in a second pass, which any skipped or failed file prevents.
// Move sets the destination side in the shared OperationState before calling the engine, which is
// told just the source side as an argument.
class MoveTest : public FileAccessTest {
 protected:
  // C:\m\tree: x.txt and sub\y.txt.
  void MakeTree(LONG side) {
    Write(side, "C:\\m\\tree\\x.txt", "new x");
    Write(side, "C:\\m\\tree\\sub\\y.txt", "new y");
    // Sides are 0 and 1, so 1 - side is the other PC; with C:\to on both, the same tree serves
    // either kind of move.
    MakeFolder(1 - side, "C:\\to");
    MakeFolder(side, "C:\\to");
  }
  ItemResult Move(LONG from, LONG to) {
    state.DestinationSide = to;
    // Record reads the entry on its own PC and not through Command, so it adds nothing to the
    // request log.
    return access.MoveItem(from, "C:\\m\\tree", "tree", "C:\\to", Record(from, "C:\\m\\tree"));
  }
  // Every file below a folder, by path relative to it, with its content.
  std::map<std::string, std::string> Files(LONG side, const std::string& folder) {
    std::map<std::string, std::string> files;
    const fs::path root = Host(side, folder);
    // A missing folder gives an empty map, since the iterator would throw on it. Folders without
    // files leave no trace in the map either.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = transfer::testing::ReadHostFile(entry.path());
    return files;
  }
  const std::map<std::string, std::string> kTree{{"x.txt", "new x"}, {"sub/y.txt", "new y"}};
};

TEST_F(MoveTest, OnOneDriveAnAbsentCounterpartCostsOneRename) {
  for (const LONG side : {kLocalSide, kRemoteSide}) {
    SCOPED_TRACE(side == kLocalSide ? "this PC" : "other PC");
    MakeTree(side);
    CommandCallLog::Start();
    const ItemResult result = Move(side, side);
    EXPECT_TRUE(result.AllCopied());
    EXPECT_EQ(Files(side, "C:\\to\\tree"), kTree);
    EXPECT_FALSE(Present(side, "C:\\m\\tree"));
    // The lookup finds nothing and so opens no search, which is why no FindClose follows. One
    // rename then carries the whole tree; on this PC the same work sends no request.
    const std::vector<std::string> rename = {"USBCMD_FindFirstFile C:\\to\\tree", "USBCMD_MoveFile C:\\m\\tree"};
    EXPECT_EQ(Calls(), side == kRemoteSide ? rename : std::vector<std::string>{});
  }
}

TEST_F(MoveTest, OnOneDriveAnExistingCounterpartIsMergedAndTheEmptiedSourceRemoved) {
  for (const LONG side : {kLocalSide, kRemoteSide}) {
    SCOPED_TRACE(side == kLocalSide ? "this PC" : "other PC");
    MakeTree(side);
    Write(side, "C:\\to\\tree\\x.txt", "old x");
    Write(side, "C:\\to\\tree\\other.txt", "other");
    // One Yes is enough: x.txt alone exists on both sides, and merging the folders themselves asks
    // nothing.
    Answer({1});
    CommandCallLog::Start();
    const ItemResult result = Move(side, side);
    EXPECT_TRUE(result.AllCopied());
    // sub moves by a single rename and counts as one, x.txt as the other.
    EXPECT_EQ(result.copied, 2u);
    EXPECT_EQ(Files(side, "C:\\to\\tree"),
              (std::map<std::string, std::string>{{"x.txt", "new x"}, {"sub/y.txt", "new y"}, {"other.txt", "other"}}));
    EXPECT_FALSE(Present(side, "C:\\m\\tree"));
    if (side == kLocalSide) continue;
    // The walk reads "..", sub, x.txt and the end. sub has no counterpart and is renamed; x.txt
    // has one, so it is copied over and its source deleted. The search on the source folder is
    // closed before that folder is removed.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "USBCMD_FindFirstFile C:\\to\\tree",
                           "USBCMD_FindClose",
                           "USBCMD_FindFirstFile C:\\m\\tree\\*.*",
                           "USBCMD_FindNextFile",
                           "USBCMD_FindNextFile",
                           "USBCMD_FindFirstFile C:\\to\\tree\\sub",
                           "USBCMD_MoveFile C:\\m\\tree\\sub",
                           "USBCMD_FindNextFile",
                           "USBCMD_FindFirstFile C:\\to\\tree\\x.txt",
                           "USBCMD_FindClose",
                           "USBCMD_FindFirstFile C:\\to\\tree\\x.txt",
                           "USBCMD_FindClose",
                           "USBCMD_SetFileAttributes C:\\to\\tree\\x.txt",
                           "USBCMD_RemoteToRemote C:\\m\\tree\\x.txt",
                           "USBCMD_DeleteFile C:\\m\\tree\\x.txt",
                           "USBCMD_FindNextFile",
                           "USBCMD_FindClose",
                           "USBCMD_RemoveDirectory C:\\m\\tree",
                       }));
  }
}

TEST_F(MoveTest, AcrossTheCableEachFileIsOneRequestAndTheSourceGoesOnlyAfterAllArrived) {
  struct Case {
    LONG from;
    std::vector<std::string> calls;
  };
  // A push looks up each target file before writing it. A pull does its lookups on this PC,
  // unlogged, and its log shows two full walks: one that reads, and one that deletes, emptying
  // each folder before removing it. The deletes of a push are local and leave no request.
  const Case cases[] = {
      {kLocalSide,
       {"USBCMD_CreateFolder C:\\to\\tree", "USBCMD_CreateFolder C:\\to\\tree\\sub",
        "USBCMD_FindFirstFile C:\\to\\tree\\sub\\y.txt", "USBCMD_WriteFile C:\\m\\tree\\sub\\y.txt",
        "USBCMD_FindFirstFile C:\\to\\tree\\x.txt", "USBCMD_WriteFile C:\\m\\tree\\x.txt"}},
      {kRemoteSide,
       {"USBCMD_FindFirstFile C:\\m\\tree\\*.*", "USBCMD_FindNextFile", "USBCMD_FindNextFile",
        "USBCMD_FindFirstFile C:\\m\\tree\\sub\\*.*", "USBCMD_FindNextFile", "USBCMD_FindNextFile",
        "USBCMD_ReadFile C:\\m\\tree\\sub\\y.txt", "USBCMD_FindNextFile", "USBCMD_FindClose", "USBCMD_FindNextFile",
        "USBCMD_ReadFile C:\\m\\tree\\x.txt", "USBCMD_FindNextFile", "USBCMD_FindClose",
        // then the delete of the source
        "USBCMD_FindFirstFile C:\\m\\tree\\*.*", "USBCMD_FindNextFile", "USBCMD_FindNextFile",
        "USBCMD_FindFirstFile C:\\m\\tree\\sub\\*.*", "USBCMD_FindNextFile", "USBCMD_FindNextFile",
        "USBCMD_DeleteFile C:\\m\\tree\\sub\\y.txt", "USBCMD_FindNextFile", "USBCMD_FindClose",
        "USBCMD_RemoveDirectory C:\\m\\tree\\sub", "USBCMD_FindNextFile", "USBCMD_DeleteFile C:\\m\\tree\\x.txt",
        "USBCMD_FindNextFile", "USBCMD_FindClose", "USBCMD_RemoveDirectory C:\\m\\tree"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from == kLocalSide ? "from this PC" : "from the other PC");
    // The two cases have different destinations, so the tree left by the first is no counterpart
    // for the second and no prompt comes up.
    MakeTree(c.from);
    CommandCallLog::Start();
    const ItemResult result = Move(c.from, 1 - c.from);
    EXPECT_TRUE(result.AllCopied());
    EXPECT_EQ(result.copied, 2u);
    EXPECT_EQ(Files(1 - c.from, "C:\\to\\tree"), kTree);
    EXPECT_FALSE(Present(c.from, "C:\\m\\tree"));
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(MoveTest, AnItemThatFallsShortKeepsItsSourceByteForByte) {
  struct Case {
    const char* what;
    LONG from, to;
    std::function<void()> arrange;
    std::initializer_list<int> answers;
    std::uint32_t skipped, failed;
    bool stopped;
  };
  const std::function<void()> unplugAtSecondWrite = [&] {
    // Shared with the hook, which goes on counting after this function has returned. sub\y.txt is
    // written first, so the second write is x.txt and one file has already arrived when the link
    // drops.
    auto writes = std::make_shared<int>(0);
    CommandCallLog::Start([this, writes](const CommandCall& next, std::size_t) {
      if (next.exportName == "USBCMD_WriteFile" && ++*writes == 2) transfer::UnplugCable(pcs.a(), 1);
    });
  };
  // A skip or a failed copy on this PC lets the walk go on, while a failed write on the peer or a
  // lost link stops it. In both failures of x.txt by name, a folder called x.txt stands where the
  // file should go and the overwrite is answered Yes.
  const Case cases[] = {
      {"overwrite answered No", kLocalSide, kLocalSide, [&] { Write(kLocalSide, "C:\\to\\tree\\x.txt", "old x"); }, {3}, 1, 0,
       false},
      {"Newer mode skipping an older file", kLocalSide, kRemoteSide,
       [&] {
         state.NewerMode = 1;
         Write(kRemoteSide, "C:\\to\\tree\\x.txt", "old x");
         SetAge(kLocalSide, "C:\\m\\tree\\x.txt", std::chrono::hours(9));
       },
       {}, 1, 0, false},
      {"the peer's write of one file fails", kLocalSide, kRemoteSide,
       [&] { MakeFolder(kRemoteSide, "C:\\to\\tree\\x.txt"); }, {1}, 0, 1, true},
      {"the link drops in the middle of the item", kLocalSide, kRemoteSide, unplugAtSecondWrite, {}, 0, 1, true},
      {"a copy on this PC fails", kLocalSide, kLocalSide, [&] { MakeFolder(kLocalSide, "C:\\to\\tree\\x.txt"); }, {1}, 0, 1,
       false},
      {"Newer mode merging on one drive, with an old comparison about", kRemoteSide, kRemoteSide,
       [&] {
         state.NewerMode = 1;
         // Says that the source is newer, but for another destination. Were it used for x.txt, the
         // older file would be copied; it has to be compared afresh and skipped.
         state.SourceIsNewer = 1;  // left by some other file
         state.ComparedDestination = "C:\\to\\elsewhere.txt";
         Write(kRemoteSide, "C:\\to\\tree\\x.txt", "old x");
         SetAge(kRemoteSide, "C:\\m\\tree\\x.txt", std::chrono::hours(9));
       },
       {}, 1, 0, false},
      {"the link drops before the rename", kRemoteSide, kRemoteSide,
       [&] {
         // Request 0 is the lookup of the destination. With the link gone its failure must not
         // pass for "not there", or the engine would go on to rename.
         CommandCallLog::Start([this](const CommandCall& next, std::size_t index) {
           if (index == 0 && next.exportName == "USBCMD_FindFirstFile") transfer::UnplugCable(pcs.a(), 1);
         });
       },
       {}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What an earlier case left in C:\to would be a counterpart here and bring up prompts that
    // have no scripted answer.
    fs::remove_all(Host(kLocalSide, "C:\\to"));
    fs::remove_all(Host(kRemoteSide, "C:\\to"));
    // Assigned in place because the engine works on this same object. It comes before arrange,
    // which may set NewerMode for the case.
    state = OperationState{};
    failed.Clear();
    MakeTree(c.from);
    // Runs after MakeTree, since some cases change the age of a source file that must exist by
    // then.
    c.arrange();
    Answer(c.answers);

    const ItemResult result = Move(c.from, c.to);

    EXPECT_FALSE(result.AllCopied());
    EXPECT_EQ(result.skipped, c.skipped);
    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.stopped, c.stopped);
    EXPECT_EQ(failed.Count(), c.failed);
    EXPECT_EQ(CountOf("USBCMD_MoveFile"), 0);
    EXPECT_EQ(Read(c.from, "C:\\m\\tree\\x.txt"), "new x");
    // On one drive sub may already have been renamed away, so just x.txt is certain to remain.
    // Across the cable the whole tree must still be there, even the file that arrived.
    if (c.to != c.from) {
      EXPECT_EQ(Files(c.from, "C:\\m\\tree"), kTree) << "nothing of an item is deleted";
    }
    // An answer left over would mean that an expected prompt did not appear.
    EXPECT_EQ(dialogs.pending(), 0u);
    CommandCallLog::Stop();
    if (!transfer::CablePlugged(pcs.a(), 1)) {
      // Clears the event recorded when the PCs first met, so the wait below is met by the new
      // connection and not by the old one.
      transfer::testing::ClearEvents(pcs.a());
      transfer::PlugCable(pcs.a(), 1);
      ASSERT_TRUE(transfer::testing::WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST)) << "the cable is back";
    }
    fs::remove_all(Host(c.from, "C:\\m"));
  }
}

TEST_F(MoveTest, MoreFailuresThanTheListHoldsStillKeepTheWholeSource) {
  constexpr int kFolders = 101;
  // Counting from 1000 gives names of equal length, d1000 to d1100, with one failing file in each
  // folder.
  for (int i = 0; i < kFolders; ++i) Write(kRemoteSide, "C:\\m\\many\\d" + std::to_string(1000 + i) + "\\x.bin", "data");
  MakeFolder(kLocalSide, "C:\\to");
  pcs.hooksA()->FailWriteOf("x.bin");  // every pull of x.bin fails where it is written, here
  CommandCallLog::Start();
  state.DestinationSide = kLocalSide;

  const ItemResult result = access.MoveItem(kRemoteSide, "C:\\m\\many", "many", "C:\\to", Record(kRemoteSide, "C:\\m\\many"));

  EXPECT_EQ(result.failed, std::uint32_t(kFolders));
  EXPECT_EQ(result.copied, 0u);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(failed.Count(), std::uint32_t(kFolders));
  // Count goes on to 101 while the kept paths stop at kRoom, so the number of paths cannot stand
  // for the number of failures.
  EXPECT_EQ(failed.Paths().size(), FailedFileList::kRoom);
  EXPECT_EQ(Files(kRemoteSide, "C:\\m\\many").size(), std::size_t(kFolders));
  EXPECT_EQ(CountOf("USBCMD_DeleteFile"), 0);
  // One read for each folder shows that a failed write on this PC does not end the walk.
  EXPECT_EQ(CountOf("USBCMD_ReadFile"), kFolders);
}

TEST_F(MoveTest, TreeSizesAddUpTheSameOnEitherPc) {
  Write(kRemoteSide, "C:\\size\\a.bin", std::string(1000, 'a'));
  Write(kRemoteSide, "C:\\size\\sub\\b.bin", std::string(234, 'b'));
  MakeFolder(kRemoteSide, "C:\\size\\empty");
  const WIN32_FIND_DATAA record = Record(kRemoteSide, "C:\\size");
  CommandCallLog::Start();
  // Starts at 5 to show that the size is added to a running total: 5 + 1000 + 234 = 1239.
  DWORD remote = 5;
  access.CalcTreeSize(kRemoteSide, "C:\\size", "D:\\size", record, remote);
  EXPECT_EQ(Calls(), std::vector<std::string>{"USBCMD_CalcTheFileSize C:\\size"});
  DWORD local = 5;
  {
    // As the local side on B the engine adds up the tree itself, where the remote call left that
    // to the peer in one request.
    win32::MachineScope onB(pcs.b());
    access.CalcTreeSize(kLocalSide, "C:\\size", "D:\\size", record, local);
  }
  EXPECT_EQ(remote, 5u + 1234u);
  EXPECT_EQ(local, remote);

  // On this PC a total past 4 GiB stays at its most.
  WIN32_FIND_DATAA big = Record(kRemoteSide, "C:\\size\\a.bin");
  // This is 256 below 4 GiB and local already holds 1239, so a plain 32-bit sum would wrap to 983.
  // The size comes from the record; no such file is created.
  big.nFileSizeLow = 0xFFFFFF00;
  access.CalcTreeSize(kLocalSide, "C:\\big.bin", "", big, local);
  EXPECT_EQ(local, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orvex::testing
