// Transfers that go wrong part-way: every failure is told, nothing partial stays, nothing hangs.
#include <signal.h>
#include <sys/resource.h>

#include "transfer_fixture.h"

namespace orvex::testing {
namespace {

// The tests break a transfer at a chosen point, by a hook that runs before a given Command call, a
// refusing disk or a changed source, and then check three things: which paths are listed as
// failed, which flags are set, and what is left on the receiving disk.
class FailuresTest : public TransferTest {
 protected:
  // Runs `action` just before the `n`-th call (from 1) of `exportName`.
  BeforeCommandCall Before(std::string exportName, int n, std::function<void()> action) {
    // The count sits behind a shared pointer because the lambda's call operator is const and
    // because copies of the std::function must go on counting together. The name is compared
    // first, so calls of other exports do not count, and the action runs once, at the n-th match
    // only.
    return [exportName, n, action, seen = std::make_shared<int>(0)](const CommandCall& next, std::size_t) {
      if (next.exportName == exportName && ++*seen == n) action();
    };
  }
  // The link drops at the second data call of a 200,000-byte file; the calls fail at once.
  void DropLinkMidFile(bool upload, win32::Machine& unpluggedAt) {
    transfer::testing::WritePatternFile(Host(upload ? kLocalSide : kRemoteSide, "C:\\src\\big.bin"), 200000);
    MakeFolder(upload ? kRemoteSide : kLocalSide, "C:\\dst");
    // Acting at the second data call means that the first block has already been passed on, so the
    // receiving end has a partial file to clean up.
    Fresh(Before(upload ? "USBCMD_SendFileData" : "USBCMD_ReadFileData", 2,
                 [&] { transfer::UnplugCable(unpluggedAt, 1); }));
    const auto start = std::chrono::steady_clock::now();
    if (upload)
      Upload("C:\\src", {"big.bin"}, "C:\\dst");
    else
      Download("C:\\src", {"big.bin"}, "C:\\dst");
    // A generous limit that tells calls failing at once from calls that wait out long timeouts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(state.TransferError, 1);
    EXPECT_EQ(state.CancelFlag, 1);
    EXPECT_FALSE(Present(upload ? kRemoteSide : kLocalSide, "C:\\dst\\big.bin"));
  }
};

TEST_F(FailuresTest, UnreadableSourcesAreListedAndTheNextItemGoesOn) {
  Write(kLocalSide, "C:\\gone.txt", "gone");
  // The find data is taken while the file still exists. The engine is then handed a valid record
  // for a source that it can no longer open.
  const WIN32_FIND_DATAA gone = Record(kLocalSide, "C:\\gone.txt");
  fs::remove(Host(kLocalSide, "C:\\gone.txt"));
  Write(kLocalSide, "C:\\tree\\a.txt", "a");
  fs::create_symlink(Host(kLocalSide, "C:\\tree\\a.txt"), Host(kLocalSide, "C:\\tree\\link.txt"));
  Write(kLocalSide, "C:\\tree\\z.txt", "z");
  MakeFolder(kRemoteSide, "C:\\up");
  Fresh();
  // The session is driven by hand because Upload would take the record itself, after the file is
  // gone.
  ASSERT_TRUE(SendXferMultiFileRequest());
  engine.SendItemToRemote(kLocalSide, "C:\\gone.txt", "gone.txt", "C:\\up", gone);
  engine.SendItemToRemote(kLocalSide, "C:\\tree", "tree", "C:\\up", Record(kLocalSide, "C:\\tree"));
  engine.SendEndOfList();
  ASSERT_TRUE(SendXferMultiFileComplete());

  EXPECT_EQ(failed.Paths(), (std::vector<std::string>{"C:\\gone.txt", "C:\\tree\\link.txt"}));
  std::vector<std::string> sent;
  for (const CommandCall& header : CallsOf("USBCMD_SendFileHeader")) sent.push_back(header.path);
  // Neither unreadable source has a header, so the peer never hears of them. The folder's own
  // header goes ahead of those of its files.
  EXPECT_EQ(sent, (std::vector<std::string>{"C:\\up\\tree", "C:\\up\\tree\\a.txt", "C:\\up\\tree\\z.txt", ""}));
  EXPECT_EQ(FilesBelow(Host(kRemoteSide, "C:\\up")), (std::map<std::string, std::string>{{"tree/a.txt", "a"}, {"tree/z.txt", "z"}}));
  // An unreadable source costs only its own item: it is listed, but neither the error nor the
  // cancel flag is raised.
  EXPECT_EQ(state.TransferError, 0);
  EXPECT_EQ(state.CancelFlag, 0);
}

TEST_F(FailuresTest, APeerDiskThatRefusesAWriteNamesTheFileThatFailed) {
  Write(kLocalSide, "C:\\tree\\a.txt", "a");
  transfer::testing::WritePatternFile(Host(kLocalSide, "C:\\tree\\sub\\full.bin"), 100000);
  MakeFolder(kRemoteSide, "C:\\up");
  pcs.hooksB()->FailWriteOf("full.bin");
  Fresh();
  Upload("C:", {"tree"}, "C:\\up");

  const auto data = CallsOf("USBCMD_SendFileData");
  ASSERT_FALSE(data.empty());
  // The refused packet is the last one in the log, so no data followed the failure.
  EXPECT_EQ(data.back().result, 0u);
  EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\tree\\sub\\full.bin"});
  EXPECT_EQ(state.UploadDataFailed, 1);
  // The failure is kept under two names: the failed list has the source path on this PC,
  // UploadFailedPath the destination on the peer.
  EXPECT_EQ(state.UploadFailedPath, "C:\\up\\tree\\sub\\full.bin");
  EXPECT_EQ(state.TransferError, 1);
  EXPECT_EQ(state.CancelFlag, 1);
  // The file finished before the failure stays; the partial one is removed.
  EXPECT_EQ(FilesBelow(Host(kRemoteSide, "C:\\up")), (std::map<std::string, std::string>{{"tree/a.txt", "a"}}));
}

TEST_F(FailuresTest, LinkDropsDuringAnUploadAtThisEnd) { DropLinkMidFile(true, pcs.a()); }
TEST_F(FailuresTest, LinkDropsDuringAnUploadAtThePeer) { DropLinkMidFile(true, pcs.b()); }
TEST_F(FailuresTest, LinkDropsDuringADownloadAtThisEnd) { DropLinkMidFile(false, pcs.a()); }
TEST_F(FailuresTest, LinkDropsDuringADownloadAtThePeer) { DropLinkMidFile(false, pcs.b()); }

// The host refuses to let this process write past `bytes` of a file while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the engine can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. A process without privileges may raise that again up to the
    // hard limit, which the destructor relies on.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so the signal never regains its default action while the low
    // limit is still in force.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

TEST_F(FailuresTest, ABadBlockOrAFailedWriteDeletesThePartialFile) {
  transfer::testing::WritePatternFile(Host(kRemoteSide, "C:\\src\\big.bin"), 100000);
  // A read-only source makes the test cover removing the partial copy of a read-only file too.
  SetAttributes(kRemoteSide, "C:\\src\\big.bin", FILE_ATTRIBUTE_READONLY);
  MakeFolder(kLocalSide, "C:\\dst");
  for (const bool shortBlock : {true, false}) {
    SCOPED_TRACE(shortBlock ? "short block" : "local write error");
    Fresh();
    // Fresh does not touch the peer's hooks, so the second round passes 0 to undo the 1000 of the
    // first.
    pcs.hooksB()->ShortBlock(shortBlock ? 1000 : 0);
    {
      // The limit holds for the whole process, so it lives only as long as the download. 50,000
      // bytes is half of the file, which makes the write fail part-way.
      std::optional<FileSizeLimit> limit;
      if (!shortBlock) limit.emplace(50000);
      Download("C:\\src", {"big.bin"}, "C:\\dst");
    }
    EXPECT_FALSE(Present(kLocalSide, "C:\\dst\\big.bin"));
    // A download lists the local destination, where an upload lists the source.
    EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\dst\\big.bin"});
    EXPECT_EQ(state.TransferError, 1);
    EXPECT_EQ(state.CancelFlag, 1);
  }
}

TEST_F(FailuresTest, AFileThatCannotBeMadeEndsTheItemAndThePeerServesTheNext) {
  Write(kRemoteSide, "C:\\src\\one.txt", "one");
  Write(kRemoteSide, "C:\\src\\two.txt", "two");
  MakeFolder(kLocalSide, "C:\\dst");
  Fresh();
  ASSERT_TRUE(SendReadMultiFileRequest());
  // C:\missing was never made, so the local file cannot be created. The second item uses the same
  // session and shows that the peer is still in step after the first was given up.
  engine.ReceiveItemsFromRemote("C:\\src\\one.txt", "one.txt", "C:\\missing");
  EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\missing\\one.txt"});
  EXPECT_EQ(state.CancelFlag, 0);
  engine.ReceiveItemsFromRemote("C:\\src\\two.txt", "two.txt", "C:\\dst");
  engine.SendEndOfRequests();
  ASSERT_TRUE(SendReadMultiFileComplete());
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\two.txt"), "two");
  EXPECT_EQ(state.TransferError, 0);
}

TEST_F(FailuresTest, CancelInTheProgressDialogLeavesNoPartialFile) {
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    const LONG from = upload ? kLocalSide : kRemoteSide, to = upload ? kRemoteSide : kLocalSide;
    transfer::testing::WritePatternFile(Host(from, "C:\\src\\big.bin"), 200000);
    SetAttributes(from, "C:\\src\\big.bin", FILE_ATTRIBUTE_READONLY);
    MakeFolder(to, "C:\\dst");
    // The press is only queued at the second data call and takes effect when the engine next
    // dispatches messages. A few more blocks may pass first, which is why the call count below has
    // a bound and not an exact value.
    Fresh(Before(upload ? "USBCMD_SendFileData" : "USBCMD_ReadFileData", 2, [&] { PressCancelSoon(); }));
    if (upload)
      Upload("C:\\src", {"big.bin"}, "C:\\dst");
    else
      Download("C:\\src", {"big.bin"}, "C:\\dst");

    EXPECT_EQ(progress->windowTitle(), "Cancelling");
    EXPECT_EQ(state.UserCancelled, 1);
    EXPECT_EQ(state.CancelFlag, 1);
    // The partial file is on the receiving side, whichever way the copy goes.
    EXPECT_EQ(state.PartialFileSide, to);
    EXPECT_EQ(state.PartialFilePath, "C:\\dst\\big.bin");
    EXPECT_TRUE(fs::is_empty(Host(to, "C:\\dst")));
    if (upload) {
      EXPECT_EQ(PacketStatuses().back(), MULTIFILE_CANCEL);
    }
    EXPECT_LT(upload ? CallsOf("USBCMD_SendFileData").size() : Reads().size(), 6u);
    // The cancelled dialog would carry its "Cancelling" title into the next round. The engine
    // holds the address of this pointer and not of the dialog, so it finds the new one by itself.
    delete progress.data();
    progress = new ProgressDialog(state);
  }
}

TEST_F(FailuresTest, ASourcePastFourGibibytesIsSentInWholeBlocks) {
  MakeFolder(kLocalSide, "C:\\src");
  MakeFolder(kRemoteSide, "C:\\dst");
  {
    std::ofstream(Host(kLocalSide, "C:\\src\\huge.bin"));
  }
  // The size is split into a high word of 1 and a low word of 10. Code that looked at the low word
  // alone would send a single packet of 10 bytes, which the two full lengths below rule out.
  fs::resize_file(Host(kLocalSide, "C:\\src\\huge.bin"), (std::uint64_t(1) << 32) + 10);  // sparse
  ASSERT_EQ(Record(kLocalSide, "C:\\src\\huge.bin").nFileSizeHigh, 1u);
  // The cancel keeps the test from sending all four gibibytes.
  Fresh(Before("USBCMD_SendFileData", 2, [&] { PressCancelSoon(); }));
  Upload("C:\\src", {"huge.bin"}, "C:\\dst");
  const auto lengths = PacketLengths().at("C:\\dst\\huge.bin");
  ASSERT_GE(lengths.size(), 3u);
  EXPECT_EQ(lengths[0], MULTIFILE_MAX_PACKET);
  EXPECT_EQ(lengths[1], MULTIFILE_MAX_PACKET);
  EXPECT_EQ(PacketStatuses().back(), MULTIFILE_CANCEL);
  EXPECT_TRUE(fs::is_empty(Host(kRemoteSide, "C:\\dst")));
}

TEST_F(FailuresTest, CancelFlagBetweenTwoFilesStopsTheWalk) {
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) Write(kLocalSide, std::string("C:\\tree\\") + name, name);
  MakeFolder(kRemoteSide, "C:\\up");
  // The flag is raised just before the only packet of 1.txt. That file is still completed, and the
  // walk ends before 2.txt.
  Fresh(Before("USBCMD_SendFileData", 1, [&] { state.CancelFlag = 1; }));
  Upload("C:", {"tree"}, "C:\\up");
  EXPECT_EQ(FilesBelow(Host(kRemoteSide, "C:\\up")), (std::map<std::string, std::string>{{"tree/1.txt", "1.txt"}}));
  EXPECT_EQ(CallsOf("USBCMD_SendFileData").size(), 1u);
  EXPECT_EQ(state.TransferError, 0);
}

TEST_F(FailuresTest, ASourceThatChangesWhileSentSendsOnlyWhatItsHeaderSaid) {
  for (const bool shrinks : {true, false}) {
    SCOPED_TRACE(shrinks ? "shrinks" : "grows");
    fs::remove_all(Host(kRemoteSide, "C:\\dst"));
    MakeFolder(kRemoteSide, "C:\\dst");
    transfer::testing::WritePatternFile(Host(kLocalSide, "C:\\src\\f.bin"), 100000);
    const std::string original = *Read(kLocalSide, "C:\\src\\f.bin");
    // The header has gone out with a size of 100,000 when the source changes. Cut to 10 bytes, it
    // can no longer fill that size, so the upload is cancelled; grown to 150,000, it sends the
    // first 100,000 and the peer gets the original content.
    Fresh(Before("USBCMD_SendFileData", 1, [&] {
      if (shrinks)
        fs::resize_file(Host(kLocalSide, "C:\\src\\f.bin"), 10);
      else
        std::ofstream(Host(kLocalSide, "C:\\src\\f.bin"), std::ios::app) << std::string(50000, 'g');
    }));
    Upload("C:\\src", {"f.bin"}, "C:\\dst");
    if (shrinks) {
      EXPECT_TRUE(fs::is_empty(Host(kRemoteSide, "C:\\dst")));
      EXPECT_EQ(PacketStatuses().back(), MULTIFILE_CANCEL);
      EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\src\\f.bin"});
      EXPECT_EQ(state.TransferError, 1);
      EXPECT_EQ(state.CancelFlag, 1);
    } else {
      EXPECT_EQ(Read(kRemoteSide, "C:\\dst\\f.bin"), original);
      EXPECT_EQ(state.TransferError, 0);
    }
  }
}

}  // namespace
}  // namespace orvex::testing
