// Tree copies within one PC, this one and the other, with the overwrite prompt scripted.
#include "dialogs/progress_dialog.h"
#include "file_access_fixture.h"

namespace orvex::testing {
namespace {

// Source files hold "new" text and the tests put "old" text at the destination, so the content
// read back tells which of the two survived.
class CopyTest : public FileAccessTest {
 protected:
  // C:\src holds a.txt and b.txt; the copy goes to C:\dst\src.
  void MakeSource(LONG side) {
    Write(side, "C:\\src\\a.txt", "new a");
    Write(side, "C:\\src\\b.txt", "new b");
  }
  // The same side is used as source and destination, which keeps the copy within one PC. The
  // relative name "src" is joined to the root C:\dst, and the counts come back through the last
  // argument.
  ItemResult CopySource(LONG side) {
    state.DestinationSide = side;
    ItemResult result;
    access.CopyTree(side, "C:\\src", "src", "C:\\dst", Record(side, "C:\\src"), result);
    return result;
  }
};

constexpr const char* kReplaceA = "A file with the same file name \"a.txt\" already exist.\nReplace it?";

TEST_F(CopyTest, PromptAnswersDecideEachExistingFile) {
  enum Existing { kNone, kPlain, kReadOnly, kFolder };
  struct Case {
    const char* what;
    Existing a, b;
    std::initializer_list<int> answers;
    const char* aAfter;  // content at the destination, or nullptr when a folder stands there
    const char* bAfter;  // nullptr: not there
    std::uint32_t copied, skipped, failed;
    bool cancelled;
  };
  // The answers are numbers: 1 Yes, 2 Yes to all, 3 No, 4 Cancel and 0 the close box. In each row
  // a.txt meets something at its destination and one question is expected; b.txt exists there just
  // in the row for Yes to all, where it must be replaced without a second one.
  const Case cases[] = {
      {"No leaves the file, the next new file is copied", kPlain, kNone, {3}, "old a", "new b", 1, 1, 0, false},
      {"Yes replaces a read-only file", kReadOnly, kNone, {1}, "new a", "new b", 2, 0, 0, false},
      {"Yes to all asks once", kPlain, kPlain, {2}, "new a", "new b", 2, 0, 0, false},
      {"Cancel stops", kPlain, kNone, {4}, "old a", nullptr, 0, 0, 0, true},
      {"the close box is Cancel", kPlain, kNone, {0}, "old a", nullptr, 0, 0, 0, true},
      {"a failed copy is listed and the walk goes on", kFolder, kNone, {1}, nullptr, "new b", 1, 0, 1, false},
  };
  for (const LONG side : {kLocalSide, kRemoteSide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (side == kLocalSide ? " (this PC)" : " (other PC)"));
      CommandCallLog::Start();
      fs::remove_all(Host(side, "C:\\dst"));
      state = OperationState{};
      failed.Clear();
      questions.clear();
      // This flag lives in the engine and not in `state`, so the reset above does not reach it.
      // Left set by the Yes to all row, it would silence the question in the rows that follow.
      access.YesToAllOverwrite = 0;
      MakeSource(side);
      const std::pair<Existing, const char*> existing[] = {{c.a, "C:\\dst\\src\\a.txt"}, {c.b, "C:\\dst\\src\\b.txt"}};
      for (const auto& [kind, path] : existing) {
        // A folder under the name a.txt lets the question be answered Yes and the copy still fail,
        // which is how the failed row is produced.
        if (kind == kFolder) MakeFolder(side, path);
        if (kind == kPlain || kind == kReadOnly) Write(side, path, std::string(path).ends_with("a.txt") ? "old a" : "old b");
        // Set after the content is written, as a read-only file could not be written to.
        if (kind == kReadOnly) SetAttributes(side, path, FILE_ATTRIBUTE_READONLY);
      }
      Answer(c.answers);

      const ItemResult result = CopySource(side);

      EXPECT_EQ(Read(side, "C:\\dst\\src\\a.txt"), c.aAfter ? std::optional<std::string>(c.aAfter) : std::nullopt);
      EXPECT_EQ(Read(side, "C:\\dst\\src\\b.txt"), c.bAfter ? std::optional<std::string>(c.bAfter) : std::nullopt);
      EXPECT_EQ(result.copied, c.copied);
      EXPECT_EQ(result.skipped, c.skipped);
      EXPECT_EQ(result.failed, c.failed);
      // A cancel shows both in the result and in the shared flag, while a failed file sets
      // neither, so the walk can go on to b.txt.
      EXPECT_EQ(result.stopped, c.cancelled);
      EXPECT_EQ(state.CancelFlag, c.cancelled ? 1 : 0);
      EXPECT_EQ(state.SkippedAny, c.skipped ? 1 : 0);
      // The list names the source path of the failed file, not its destination.
      EXPECT_EQ(failed.Paths(), c.failed ? std::vector<std::string>{"C:\\src\\a.txt"} : std::vector<std::string>{});
      // Stops here on a wrong count, because the next line reads the first element.
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0], kReplaceA);
      EXPECT_EQ(dialogs.pending(), 0u);
      // Holds for the cancelled rows too: leaving the walk early must still close the search it
      // had open.
      EXPECT_EQ(SearchesLeftOpen(), 0);
    }
  }
}

TEST_F(CopyTest, TroubleOnThisPcFailsOnlyTheFileConcerned) {
  MakeSource(kLocalSide);
  // Taken while the file still exists and used after it is removed, which gives the copy a listing
  // that is out of date.
  const WIN32_FIND_DATAA gone = Record(kLocalSide, "C:\\src\\a.txt");
  fs::remove(Host(kLocalSide, "C:\\src\\a.txt"));
  // A destination folder whose files' paths would pass 259 characters.
  const std::string deep = "C:\\" + std::string(120, 'd') + "\\" + std::string(120, 'e');
  // The folder's own path fits: 3 + 120 + 1 + 120 = 244 characters. With a backslash and the 34
  // characters of the file name it comes to 279, past the limit, while the source path stays
  // short.
  MakeFolder(kLocalSide, deep);
  struct Case {
    const char* what;
    std::string source, relative, root;
    WIN32_FIND_DATAA record;
  };
  const Case cases[] = {
      {"a file gone since it was listed", "C:\\src\\a.txt", "a.txt", "C:\\dst", gone},
      {"a destination path too long", "C:\\src\\b.txt", std::string(30, 'b') + ".txt", deep,
       Record(kLocalSide, "C:\\src\\b.txt")},
  };
  MakeFolder(kLocalSide, "C:\\dst");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemResult result;
    failed.Clear();
    // Called for a single file here, with that file's own record, where the other tests pass a
    // folder.
    access.CopyTree(kLocalSide, c.source, c.relative, c.root, c.record, result);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(state.CancelFlag, 0);
    EXPECT_EQ(failed.Paths(), std::vector<std::string>{c.source});
  }
  // A failed copy must leave nothing behind, not even an empty or partial file, in either
  // destination.
  EXPECT_TRUE(fs::is_empty(Host(kLocalSide, "C:\\dst")));
  EXPECT_TRUE(fs::is_empty(Host(kLocalSide, deep)));
}

TEST_F(CopyTest, NewerModeKeepsEqualAndNewerDestinationsWithoutAsking) {
  for (const LONG side : {kLocalSide, kRemoteSide}) {
    SCOPED_TRACE(side == kLocalSide ? "this PC" : "other PC");
    // Ages count back from now, so the larger number is the older file. For older.txt the
    // destination is 9 hours old and the source 5, so it is replaced; equal times keep the
    // destination.
    const struct {
      const char* name;
      int sourceAge, destinationAge;  // hours; -1: no destination
      const char* after;
    } files[] = {
        {"equal.txt", 5, 5, "old"},
        {"older.txt", 5, 9, "new"},
        {"newer.txt", 9, 5, "old"},
        {"missing.txt", 5, -1, "new"},
    };
    for (const auto& file : files) {
      const std::string source = std::string("C:\\src\\") + file.name, target = std::string("C:\\dst\\src\\") + file.name;
      Write(side, source, "new");
      SetAge(side, source, std::chrono::hours(file.sourceAge));
      if (file.destinationAge < 0) continue;
      Write(side, target, "old");
      // The age is set after the write, which would otherwise put the file's time back to now.
      SetAge(side, target, std::chrono::hours(file.destinationAge));
    }
    state = OperationState{};
    // Has to follow the reset, which would clear it.
    state.NewerMode = 1;

    const ItemResult result = CopySource(side);

    for (const auto& file : files) EXPECT_EQ(Read(side, std::string("C:\\dst\\src\\") + file.name), file.after) << file.name;
    // older.txt and missing.txt are copied, equal.txt and newer.txt are skipped.
    EXPECT_EQ(result.copied, 2u);
    EXPECT_EQ(result.skipped, 2u);
    EXPECT_TRUE(questions.empty());
  }
}

// The one answer, 5, is first applied to a.txt, the file asked about, and then turns on NewerMode,
// which settles b.txt without a question. The two files whose age is not set keep the time of
// their writing, so each is the newer of its pair.
TEST_F(CopyTest, NewerAnswerComparesThisFileAndGovernsTheRest) {
  Write(kLocalSide, "C:\\src\\a.txt", "new a");
  Write(kLocalSide, "C:\\src\\b.txt", "new b");
  Write(kLocalSide, "C:\\dst\\src\\a.txt", "old a");
  Write(kLocalSide, "C:\\dst\\src\\b.txt", "old b");
  SetAge(kLocalSide, "C:\\dst\\src\\a.txt", std::chrono::hours(9));  // older: replaced
  SetAge(kLocalSide, "C:\\src\\b.txt", std::chrono::hours(9));       // the source is older: kept
  Answer({5});

  const ItemResult result = CopySource(kLocalSide);

  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\src\\a.txt"), "new a");
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\src\\b.txt"), "old b");
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(state.NewerMode, 1);
  EXPECT_EQ(result.copied, 1u);
  EXPECT_EQ(result.skipped, 1u);
}

TEST_F(CopyTest, ACopyWithinTheOtherPcIsOneRequestPerStep) {
  MakeSource(kRemoteSide);
  Write(kRemoteSide, "C:\\dst\\src\\a.txt", "old a");
  Answer({1});
  // Started after the files are in place, so the list holds the requests of the copy alone.
  CommandCallLog::Start();

  CopySource(kRemoteSide);

  // The contents do not cross the cable: each file is copied by one request that names both paths.
  // For a.txt the destination is found, its search closed and its attributes set before the copy.
  // For b.txt nothing is found, so there is no search to close and no attributes to set.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "USBCMD_CreateFolder C:\\dst\\src",
                         "USBCMD_FindFirstFile C:\\src\\*.*",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindFirstFile C:\\dst\\src\\a.txt",
                         "USBCMD_FindClose",
                         "USBCMD_SetFileAttributes C:\\dst\\src\\a.txt",
                         "USBCMD_RemoteToRemote C:\\src\\a.txt",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindFirstFile C:\\dst\\src\\b.txt",
                         "USBCMD_RemoteToRemote C:\\src\\b.txt",
                         "USBCMD_FindNextFile",
                         "USBCMD_FindClose",
                     }));
  EXPECT_EQ(Read(kRemoteSide, "C:\\dst\\src\\a.txt"), "new a");
}

TEST_F(CopyTest, OnlyTheLinkStopsTheWalk) {
  MakeSource(kRemoteSide);
  // The callback runs before the request goes out, so the cable is already gone when a.txt is to
  // be copied.
  CommandCallLog::Start([&](const CommandCall& next, std::size_t) {
    if (next.exportName == "USBCMD_RemoteToRemote") transfer::UnplugCable(pcs.a(), 1);
  });

  const ItemResult result = CopySource(kRemoteSide);

  EXPECT_EQ(state.CancelFlag, 1);
  EXPECT_TRUE(result.stopped);
  // The file being copied counts as failed; b.txt was not tried and appears in no list.
  EXPECT_EQ(result.failed, 1u);
  EXPECT_EQ(CountOf("USBCMD_RemoteToRemote"), 1) << "no file is tried after the link is gone";
  EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\src\\a.txt"});
}

TEST_F(CopyTest, EachFileIsReportedToTheProgressDialogWhenThereIsOne) {
  MakeSource(kLocalSide);
  for (const bool withDialog : {false, true}) {
    SCOPED_TRACE(withDialog ? "with a dialog" : "without one, as at start-up");
    QPointer<ProgressDialog> progress;
    // The engine is given the address of this pointer, so a null pointer is how it learns that
    // there is no dialog.
    if (withDialog) progress = new ProgressDialog(state);
    FileAccess engine(OperationContext{state, failed, &progress});
    state = OperationState{};
    state.NewerMode = 1;
    ItemResult result;
    // The target is "copy0" in the first pass and "copy1" in the second. With one name for both,
    // the second pass would meet the files of the first and NewerMode would skip them, so the
    // count of 2 would fail.
    engine.CopyTree(kLocalSide, "C:\\src", "copy" + std::to_string(withDialog), "C:\\", Record(kLocalSide, "C:\\src"), result);
    EXPECT_EQ(result.copied, 2u);
    if (!withDialog) continue;
    EXPECT_EQ(progress->windowTitle().toStdString(), "Synchronizing");
    // The dialog still shows the last file handled, since nothing follows it to replace the name.
    EXPECT_EQ(progress->Text(ProgressDialog::IDC_ITEM).toStdString(), "b.txt");
    // The dialog has no parent to delete it, so it is deleted here.
    delete progress.data();
  }
}

}  // namespace
}  // namespace orvex::testing
