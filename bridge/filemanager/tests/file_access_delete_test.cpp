// Deletes of trees on either PC, their prompts, and symbolic links inside trees.
#include "file_access_fixture.h"

namespace orvex::testing {
namespace {

// Each test checks what is left on the disk as well as the questions asked or the requests sent,
// because a delete that asks correctly could still remove too much.
class DeleteTest : public FileAccessTest {
 protected:
  void DeleteFolder(LONG side, const std::string& path) {
    access.DeleteTree(side, path, AfterLastBackslashOf(path), Record(side, path), false);
  }
  // For "C:\del" this gives "del". A path without a backslash comes back whole, as the not-found
  // value plus one wraps round to zero.
  static std::string AfterLastBackslashOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }
};

TEST_F(DeleteTest, ReadOnlyAndSystemFilesAreDeletedOnlyAfterTheirQuestion) {
  // Compared as a whole, so the space after the file name and the one before the line break have
  // to stay.
  const std::string system = "\"f.txt \" is a system file. Delete it may cause the system fail to work. \nDelete it anyway?";
  const std::string readOnly = "Delete the read only file \"f.txt\"?";
  struct Case {
    const char* what;
    DWORD attributes;
    int answer;
    const std::string& question;
    bool deleted;
  };
  // A file with both attributes raises one question, and the system one takes precedence. An
  // answer of 3 leaves the file and lets the delete go on, while 4 also sets the cancel flag.
  const Case cases[] = {
      {"a read-only system file asks the system question only", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, 1,
       system, true},
      {"No keeps the file and its folder", FILE_ATTRIBUTE_READONLY, 3, readOnly, false},
      {"Cancel keeps the file and stops", FILE_ATTRIBUTE_SYSTEM, 4, system, false},
  };
  for (const LONG side : {kLocalSide, kRemoteSide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (side == kLocalSide ? " (this PC)" : " (other PC)"));
      state = OperationState{};
      questions.clear();
      Write(side, "C:\\del\\f.txt", "precious");
      // A file without attributes raises no question, so the one question expected can be about
      // f.txt only.
      Write(side, "C:\\del\\plain.txt", "plain");
      SetAttributes(side, "C:\\del\\f.txt", c.attributes);
      Answer({c.answer});

      DeleteFolder(side, "C:\\del");

      EXPECT_EQ(questions, std::vector<std::string>{c.question});
      EXPECT_EQ(Present(side, "C:\\del\\f.txt"), !c.deleted);
      // The folder shares the fate of f.txt: while a file is kept in it, it cannot be removed.
      EXPECT_EQ(Present(side, "C:\\del"), !c.deleted);
      EXPECT_EQ(state.CancelFlag, c.answer == 4 ? 1 : 0);
      if (!c.deleted) {
        EXPECT_EQ(Read(side, "C:\\del\\f.txt"), "precious");
        // Clears what the kept file left, so that the next case starts from files of its own.
        fs::remove_all(Host(side, "C:\\del"));
      }
    }
  }
}

TEST_F(DeleteTest, ARemoteTreeGoesFileByFileThenFolderByFolder) {
  Write(kRemoteSide, "C:\\del\\a.txt", "a");
  Write(kRemoteSide, "C:\\del\\ro.txt", "r");
  Write(kRemoteSide, "C:\\del\\sub\\x.txt", "x");
  SetAttributes(kRemoteSide, "C:\\del\\ro.txt", FILE_ATTRIBUTE_READONLY);
  Answer({1});
  // Fetched before the log starts, so that looking the folder up adds nothing to the list of
  // requests.
  const WIN32_FIND_DATAA record = Record(kRemoteSide, "C:\\del");
  CommandCallLog::Start();

  access.DeleteTree(kRemoteSide, "C:\\del", "del", record, false);

  // The walk goes depth first: "sub" is emptied and removed while the search of its parent is
  // still open. Each folder's search is closed before the folder is removed, since an open search
  // can keep Windows from removing it. The read-only attribute is cleared just before that file is
  // deleted.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "USBCMD_FindFirstFile C:\\del\\*.*",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindNextFile",
                         "USBCMD_DeleteFile C:\\del\\a.txt",
                         "USBCMD_FindNextFile",
                         "USBCMD_SetFileAttributes C:\\del\\ro.txt",
                         "USBCMD_DeleteFile C:\\del\\ro.txt",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindFirstFile C:\\del\\sub\\*.*",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindNextFile",
                         "USBCMD_DeleteFile C:\\del\\sub\\x.txt",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindClose",
                         "USBCMD_RemoveDirectory C:\\del\\sub",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindClose",
                         "USBCMD_RemoveDirectory C:\\del",
                     }));
  EXPECT_FALSE(Present(kRemoteSide, "C:\\del"));
}

// C:\tree holds a file, a link to a folder outside the drive and a link to a file outside it.
class LinkTest : public FileAccessTest {
 protected:
  // Puts the link targets in the machine's temporary folder, out of reach of any path inside
  // C:\tree. A delete or copy that followed a link would therefore show up as a change there.
  void MakeTree(LONG side) {
    suite::TempMachine& pc = side == kLocalSide ? pcs.pcA() : pcs.pcB();
    outside[side] = pc.folder() / "outside";
    fs::create_directories(outside[side]);
    std::ofstream(outside[side] / "keep.txt") << "precious";
    Write(side, "C:\\tree\\plain.txt", "plain");
    fs::create_directory_symlink(outside[side], Host(side, "C:\\tree\\dirlink"));
    fs::create_symlink(outside[side] / "keep.txt", Host(side, "C:\\tree\\filelink"));
  }
  void ExpectTargetsUntouched(LONG side) {
    // Checks the content and also the count of entries, so a file written through the link to the
    // folder is noticed as well as one lost.
    EXPECT_EQ(transfer::testing::ReadHostFile(outside[side] / "keep.txt"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside[side]), fs::directory_iterator()), 1);
  }
  fs::path outside[2];
};

// The steps build on one another: the copy and the failed move must leave C:\tree whole, the
// rename then turns it into C:\renamed, and the delete works on that.
TEST_F(LinkTest, LinksInsideATreeLeaveTheirTargetsAlone) {
  for (const LONG side : {kLocalSide, kRemoteSide}) {
    SCOPED_TRACE(side == kLocalSide ? "this PC" : "other PC");
    MakeTree(side);

    // A copy cannot carry a link: it fails, and the rest is copied.
    state.DestinationSide = side;
    ItemResult copy;
    access.CopyTree(side, "C:\\tree", "copy", "C:\\", Record(side, "C:\\tree"), copy);
    // plain.txt is the one file copied; the link to the folder and the link to the file are the
    // two failures.
    EXPECT_EQ(copy.copied, 1u);
    EXPECT_EQ(copy.failed, 2u);
    ExpectTargetsUntouched(side);

    // So a move across the cable leaves the whole source where it is.
    state.DestinationSide = 1 - side;
    const ItemResult move = access.MoveItem(side, "C:\\tree", "moved", "C:\\", Record(side, "C:\\tree"));
    // A source is given up only when everything in it was copied, and the two links were not.
    EXPECT_FALSE(move.AllCopied());
    EXPECT_TRUE(Present(side, "C:\\tree\\dirlink"));
    ExpectTargetsUntouched(side);

    // A move on one drive renames the tree, links and all.
    state.DestinationSide = side;
    // Succeeds with the same links that failed above, because a rename does not need to copy what
    // is inside.
    EXPECT_TRUE(access.MoveItem(side, "C:\\tree", "renamed", "C:\\", Record(side, "C:\\tree")).AllCopied());
    EXPECT_TRUE(fs::is_symlink(Host(side, "C:\\renamed\\dirlink")));
    ExpectTargetsUntouched(side);

    // A delete removes the links themselves.
    access.DeleteTree(side, "C:\\renamed", "renamed", Record(side, "C:\\renamed"), false);
    EXPECT_FALSE(Present(side, "C:\\renamed"));
    ExpectTargetsUntouched(side);
  }
}

}  // namespace
}  // namespace orvex::testing
