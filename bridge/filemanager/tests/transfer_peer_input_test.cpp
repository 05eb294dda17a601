// What a download takes from the peer's headers and blocks: B's transport plays from a script, so
// a test can send what a faulty or hostile peer might.
#include <set>

#include "peer_paths.h"
#include "transfer_fixture.h"

namespace orvex::testing {
namespace {

// No test here makes C:\src\item on B, since all that the download receives comes from the script.
// Each step answers one read, so a script must hold blocks only for files the engine goes on to
// read.
class PeerInputTest : public TransferTest {
 protected:
  // Downloads one item, whatever B's script sends for it, into A's C:\dst.
  void DownloadScripted(std::vector<transfer::DownloadStep> steps) {
    // The script has to be in place before Download() starts, because the first header read
    // already takes its answer from it.
    pcs.hooksB()->ScriptDownload(std::move(steps));
    Download("C:\\src", {"item"}, "C:\\dst");
  }
  // Every entry on A's C: drive.
  std::set<std::string> EntriesOfA() {
    // A set, as the iterator promises no order. It holds paths only, so comparing two of them
    // shows entries added or removed, not changed contents.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(Host(kLocalSide, "C:\\")))
      entries.insert(entry.path().string());
    return entries;
  }
};

// Kind 1 makes a folder, while kinds 2, 3 and 7 are received as files just like kind 0. The file
// flagged unreadable has no block step: the engine must go straight on to the next header.
TEST_F(PeerInputTest, HeaderKindsDecideWhatIsMade) {
  MakeFolder(kLocalSide, "C:\\dst\\old");
  Write(kLocalSide, "C:\\dst\\old\\keep.txt", "kept");
  Write(kLocalSide, "C:\\dst\\ro.txt", "old");
  SetAttributes(kLocalSide, "C:\\dst\\ro.txt", FILE_ATTRIBUTE_READONLY);
  Fresh();
  // One answer is enough, because ro.txt is the only file sent that already exists. The folder old
  // exists too, but is kept with its contents and without a question.
  Answer({ConfirmDialog::kYes});
  DownloadScripted({
      HeaderStep(0, MULTIFILE_FLAG_UNREADABLE, "C:\\dst\\unsent.txt"),
      HeaderStep(1, 0, "C:\\dst\\new"),
      HeaderStep(1, 0, "C:\\dst\\old"),
      HeaderStep(0, 0, "C:\\dst\\new\\k0.bin", 2), BlockStep(2, '0'),
      HeaderStep(2, 0, "C:\\dst\\k2.bin", 2), BlockStep(2, '2'),
      HeaderStep(3, 0, "C:\\dst\\k3.bin", 2), BlockStep(2, '3'),
      HeaderStep(7, 0, "C:\\dst\\k7.bin", 2), BlockStep(2, '7'),
      HeaderStep(0, 0, "C:\\dst\\ro.txt", 3), BlockStep(3, 'n'),
      HeaderStep(MULTIFILE_KIND_END, 0, ""),
  });
  // An unreadable file is listed, yet it does not count as a transfer error: TransferError stays 0
  // and the later files still arrive.
  EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\dst\\unsent.txt"});
  EXPECT_FALSE(Present(kLocalSide, "C:\\dst\\unsent.txt"));
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\old\\keep.txt"), "kept");
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\new\\k0.bin"), "00");
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\k2.bin"), "22");
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\k3.bin"), "33");
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\k7.bin"), "77");
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\ro.txt"), "nnn");
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(state.TransferError, 0);
}

TEST_F(PeerInputTest, OnlyTheFourFileAttributesAreTaken) {
  MakeFolder(kLocalSide, "C:\\dst");
  transfer::DownloadStep file = HeaderStep(0, 0, "C:\\dst\\f.bin", 1);
  // Together these bits are 0x00F00515. Of the four attributes that are kept, only read-only (0x1)
  // and system (0x4) are sent, so the file must end up with exactly 0x5.
  const DWORD sent = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_REPARSE_POINT | 0x00F00000;
  // The header is 322 bytes, no multiple of four, so it is packed and its fields may lie off their
  // natural alignment. Copying the bytes to the computed offset avoids writing through a
  // misaligned DWORD.
  std::memcpy(reinterpret_cast<BYTE*>(&*file.header) + offsetof(MULTIFILE_HEADER, findData) +
                  offsetof(WIN32_FIND_DATAA, dwFileAttributes),
              &sent, sizeof sent);
  Fresh();
  DownloadScripted({file, BlockStep(1), HeaderStep(MULTIFILE_KIND_END, 0, "")});
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\f.bin"), "x");
  EXPECT_EQ(Record(kLocalSide, "C:\\dst\\f.bin").dwFileAttributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
}

TEST_F(PeerInputTest, KindsFourAndFiveEndTheItem) {
  for (const BYTE end : {MULTIFILE_KIND_ABORTED, MULTIFILE_KIND_END}) {
    // The cast prints the kind as a number; a BYTE would be streamed as a character.
    SCOPED_TRACE(int(end));
    Fresh();
    DownloadScripted({HeaderStep(end, 0, ""), HeaderStep(0, 0, "C:\\dst\\after.bin", 1), BlockStep(1)});
    // One header read shows that the engine stopped at the end header itself. The file scripted
    // behind it is never asked for.
    EXPECT_EQ(CallsOf("USBCMD_ReadFileHeader").size(), 1u);
    EXPECT_FALSE(Present(kLocalSide, "C:\\dst\\after.bin"));
  }
}

TEST_F(PeerInputTest, PathsOutsideTheDestinationAreRefusedAndListed) {
  MakeFolder(kLocalSide, "C:\\dst");
  MakeFolder(kLocalSide, "C:\\other");
  // Each path breaks one rule: another folder, a folder that merely starts with the same letters,
  // dot segments, forward slashes, a colon, a trailing dot, the destination itself, a doubled
  // backslash, another drive, no path.
  const char* hostile[] = {
      "C:\\other\\x.bin", "C:\\dstx\\x.bin",      "C:\\dst\\..\\x.bin", "C:\\dst\\sub\\..\\..\\x.bin",
      "C:\\dst\\.\\x.bin", "C:\\dst/../x.bin",    "C:\\dst\\a:b",      "C:\\dst\\x.",
      "C:\\dst",           "C:\\dst\\\\x.bin",    "D:\\dst\\x.bin",    "",
  };
  const std::set<std::string> before = EntriesOfA();
  for (const bool yesToAll : {false, true}) {
    for (const BYTE kind : {MULTIFILE_KIND_FILE, MULTIFILE_KIND_FOLDER}) {
      for (const char* path : hostile) {
        SCOPED_TRACE(std::string(path) + (kind ? " folder" : " file") + (yesToAll ? " after Yes to all" : ""));
        Fresh();
        engine.YesToAllOverwrite = yesToAll;
        // The script's blocks are those the engine reads: none for the refused item.
        DownloadScripted({HeaderStep(kind, 0, path, 3), HeaderStep(0, 0, "C:\\dst\\next.bin", 1), BlockStep(1),
                          HeaderStep(MULTIFILE_KIND_END, 0, "")});
        // The path is listed just as it was sent, so the empty one gives a list holding one empty
        // string, not an empty list.
        EXPECT_EQ(failed.Paths(), std::vector<std::string>{path});
        // A file is declined while answers are due; after "Yes to all" its item ends. A folder
        // needs no answer: the item goes on.
        const bool goesOn = kind == MULTIFILE_KIND_FOLDER || !yesToAll;
        // The four outcomes: a file gives SKIP then WRITE and three header reads; a file after
        // "Yes to all" gives no answer and one read; a folder gives WRITE and three reads; a
        // folder after "Yes to all" gives no answer and three reads.
        std::vector<BYTE> answers;
        if (kind == MULTIFILE_KIND_FILE && !yesToAll) answers.push_back(MULTIFILE_SKIP);
        if (goesOn && !yesToAll) answers.push_back(MULTIFILE_WRITE);  // for next.bin
        EXPECT_EQ(Decisions(), answers);
        EXPECT_EQ(CallsOf("USBCMD_ReadFileHeader").size(), goesOn ? 3u : 1u);
        // remove() returns true only if the file was there, so this checks next.bin and also
        // clears it away. It must come before the comparison with `before`, which was taken
        // without that file.
        EXPECT_EQ(fs::remove(Host(kLocalSide, "C:\\dst\\next.bin")), goesOn);
        EXPECT_EQ(EntriesOfA(), before);
        EXPECT_EQ(state.TransferError, 0);
      }
    }
  }
  // The same folder in another case is the destination.
  Fresh();
  // The result is read back under the destination's own spelling, C:\dst.
  DownloadScripted({HeaderStep(0, 0, "c:\\DST\\Case.bin", 2), BlockStep(2, 'c'), HeaderStep(5, 0, "")});
  EXPECT_EQ(Read(kLocalSide, "C:\\dst\\Case.bin"), "cc");
}

TEST_F(PeerInputTest, CheckAnswersAreReadSafely) {
  Write(kLocalSide, "C:\\src\\a.txt", "new a");
  MakeFolder(kRemoteSide, "C:\\dst");
  MULTIFILE_CHECK unknown{};
  // Neither 0 nor 1, so the engine can't tell whether the file exists. It must fail the file
  // without a prompt and without sending a data packet.
  unknown.exists = 7;
  MULTIFILE_CHECK odd{};
  odd.exists = 1;
  std::memset(odd.findData.cFileName, 'Z', sizeof odd.findData.cFileName);  // no end, and never used
  // The largest value a FILETIME can hold; the prompt must still come up as usual.
  odd.findData.ftLastWriteTime = {0xFFFFFFFF, 0xFFFFFFFF};
  struct Case {
    const char* what;
    MULTIFILE_CHECK check;
    // The list only refers to an array that lives as long as `cases`, so a Case must not be copied
    // out of this test.
    std::initializer_list<int> answers;
    std::vector<std::string> failedPaths;
    LONG transferError;
    std::vector<BYTE> packets;
  };
  const Case cases[] = {
      {"an exists byte past 1 fails the file", unknown, {}, {"C:\\src\\a.txt"}, 1, {}},
      {"the peer's record serves only the prompt", odd, {ConfirmDialog::kNo}, {}, 0, {MULTIFILE_SKIP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Answer(c.answers);
    pcs.hooksB()->ScriptUploadChecks({c.check});
    Upload("C:\\src", {"a.txt"}, "C:\\dst");
    EXPECT_EQ(failed.Paths(), c.failedPaths);
    EXPECT_EQ(state.TransferError, c.transferError);
    EXPECT_EQ(PacketStatuses(), c.packets);
    // One question for each answer, thus none in the first case. The name shown is that of the
    // uploaded file, not the Z bytes of the peer's record.
    EXPECT_EQ(questions, std::vector<std::string>(c.answers.size(),
                                                  "A file with the same file name \"a.txt\" already exist.\nReplace it?"));
    EXPECT_TRUE(fs::is_empty(Host(kRemoteSide, "C:\\dst")));
  }
}

TEST_F(PeerInputTest, OnlyPathsBelowTheFolderPass) {
  struct Case {
    std::string name;
    const char* folder;
    const char* accepted;  // nullptr: refused
  };
  // With its NUL this exactly fills the 260-byte cFileName field, so one more "n" must be refused.
  // The table keeps a pointer into this string, which therefore has to outlive it.
  const std::string longest = "C:\\dst\\" + std::string(252, 'n');  // 259 characters
  const Case cases[] = {
      {"C:\\dst\\a.txt", "C:\\dst", "C:\\dst\\a.txt"},
      {"c:\\DST\\sub\\a.txt", "C:\\dst", "C:\\dst\\sub\\a.txt"},
      {"C:\\a.txt", "C:\\", "C:\\a.txt"},
      {longest, "C:\\dst", longest.c_str()},
      {longest + "n", "C:\\dst", nullptr},
      {"C:\\dst\\..", "C:\\dst", nullptr},
      {"C:\\dst\\a ", "C:\\dst", nullptr},
      {"C:\\dst\\a*", "C:\\dst", nullptr},
      {"C:\\dst\\a\x01", "C:\\dst", nullptr},
      {"C:\\dst\\", "C:\\dst", nullptr},
      {"C:\\a.txt", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the size of the field, not the length of the text, so the NUL has to
    // be counted.
    const auto path = PathBelowFolder(c.name.c_str(), c.name.size() + 1, c.folder);
    EXPECT_EQ(path, c.accepted ? std::optional<std::string>(c.accepted) : std::nullopt);
  }
  // A name that does not end within its field is no path at all.
  char unended[8];
  // The text is exactly 8 characters, so the literal's NUL is left behind.
  std::memcpy(unended, "C:\\dst\\a", 8);
  EXPECT_EQ(PathBelowFolder(unended, sizeof unended, "C:\\dst"), std::nullopt);
}

TEST_F(PeerInputTest, BadBlocksFailTheFileAndLeaveNothing) {
  struct Case {
    const char* what;
    DWORD size, sizeHigh;
    std::vector<transfer::DownloadStep> blocks;
    // Counts the read that fails as well: the last case gets two full blocks and then a third read
    // with no answer.
    std::size_t reads;
    // The smaller of the file's size and 32,768. For the size past 4 GiB, an engine that ignored
    // the high word would ask for 10 here.
    DWORD firstAsked;
  };
  const Case cases[] = {
      {"a short last block", 1000, 0, {BlockStep(999)}, 1, 1000},
      {"more than asked", 1000, 0, {BlockStep(1001)}, 1, 1000},
      {"no block at all", 1000, 0, {}, 1, 1000},
      // 2^32 + 10 bytes: the data loop asks for whole blocks until the peer runs dry.
      {"a size past 4 GiB", 10, 1, {BlockStep(32768), BlockStep(32768)}, 3, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<transfer::DownloadStep> steps{HeaderStep(0, 0, "C:\\dst\\f.bin", c.size, c.sizeHigh)};
    steps.insert(steps.end(), c.blocks.begin(), c.blocks.end());
    MakeFolder(kLocalSide, "C:\\dst");
    DownloadScripted(steps);
    const auto reads = Reads();
    // An assertion, since reads[0] below needs at least one entry.
    ASSERT_EQ(reads.size(), c.reads);
    EXPECT_EQ(reads[0].first, c.firstAsked);
    // In the last case 65,536 bytes have already arrived, and even so no partial file may remain.
    EXPECT_FALSE(Present(kLocalSide, "C:\\dst\\f.bin"));
    EXPECT_EQ(failed.Paths(), std::vector<std::string>{"C:\\dst\\f.bin"});
    // Unlike a refused path, which leaves TransferError at 0, a bad block is an error and also
    // sets CancelFlag.
    EXPECT_EQ(state.TransferError, 1);
    EXPECT_EQ(state.CancelFlag, 1);
  }
}

}  // namespace
}  // namespace orvex::testing
