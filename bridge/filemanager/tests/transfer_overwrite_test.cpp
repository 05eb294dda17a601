// What each answer to the overwrite prompt makes of a transfer, both ways, and Newer mode.
#include "transfer_fixture.h"

namespace orvex::testing {
namespace {

// The direction as seen from the PC on which the engine runs: Upload writes to the remote side,
// Download to the local one.
enum class Way { Upload, Download };

// Lets one test body check both directions. From and To turn a Way into the side read and the side
// written, Copy runs the matching transfer, and Decided reads the decisions from the calls that
// carry them in that direction.
class OverwriteTest : public TransferTest {
 protected:
  LONG From(Way way) const { return way == Way::Upload ? kLocalSide : kRemoteSide; }
  LONG To(Way way) const { return way == Way::Upload ? kRemoteSide : kLocalSide; }
  // Copies C:\src of the source PC into C:\dst of the other.
  void Copy(Way way) {
    // The folder src itself is the item copied, so its files land in C:\dst\src, where the tests
    // put the older copies.
    if (way == Way::Upload)
      Upload("C:", {"src"}, "C:\\dst");
    else
      Download("C:", {"src"}, "C:\\dst");
  }
  // What the engine decided for each file, in order: the status of each upload packet, or each
  // decision sent back to the peer on a download.
  std::vector<BYTE> Decided(Way way) const { return way == Way::Upload ? PacketStatuses() : Decisions(); }
};

TEST_F(OverwriteTest, EachAnswerDecidesBothWays) {
  struct Case {
    const char* what;
    std::initializer_list<int> answers;
    std::vector<BYTE> uploadDecisions, downloadDecisions;
    const char* aAfter;
    const char* bAfter;
    std::size_t questions;
    LONG skipped, cancelled;
  };
  // A decision of 2 replaces the file, 3 keeps it and 4 cancels. "Yes to all" differs by
  // direction: an upload still marks each packet with 2, while a download sends the peer a single
  // 6 that covers the remaining files.
  const Case cases[] = {
      {"Yes", {1, 1}, {2, 2}, {2, 2}, "new a", "new b", 2, 0, 0},
      {"Yes to all asks once", {2}, {2, 2}, {6}, "new a", "new b", 1, 0, 0},
      {"No keeps both", {3, 3}, {3, 3}, {3, 3}, "old a", "old b", 2, 1, 0},
      {"Cancel stops at the first", {4}, {4}, {4}, "old a", "old b", 1, 0, 1},
      // a.txt here is older than the source, b.txt newer.
      {"Newer replaces only the older", {5}, {2, 3}, {2, 3}, "new a", "old b", 1, 1, 0},
  };
  for (const Way way : {Way::Upload, Way::Download}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (way == Way::Upload ? " (upload)" : " (download)"));
      // Removes what the previous case or direction left behind.
      fs::remove_all(Host(To(way), "C:\\dst"));
      for (const char* name : {"a", "b"}) {
        const std::string source = std::string("C:\\src\\") + name + ".txt";
        const std::string destination = std::string("C:\\dst\\src\\") + name + ".txt";
        Write(From(way), source, std::string("new ") + name);
        Write(To(way), destination, std::string("old ") + name);
        SetAge(From(way), source, std::chrono::hours(10));
        // The source is 10 hours old. The existing a.txt is 20 hours old and so gets replaced by
        // "Newer", while b.txt, 1 hour old, is kept.
        SetAge(To(way), destination, std::chrono::hours(*name == 'a' ? 20 : 1));
      }
      // Clears the "yes to all" state and the flags of the previous case, which would otherwise
      // answer for this one.
      Fresh();
      progress->setWindowTitle("Copying");
      Answer(c.answers);

      Copy(way);

      EXPECT_EQ(Read(To(way), "C:\\dst\\src\\a.txt"), c.aAfter);
      EXPECT_EQ(Read(To(way), "C:\\dst\\src\\b.txt"), c.bAfter);
      EXPECT_EQ(Decided(way), way == Way::Upload ? c.uploadDecisions : c.downloadDecisions);
      EXPECT_EQ(questions.size(), c.questions);
      EXPECT_EQ(questions.at(0), "A file with the same file name \"a.txt\" already exist.\nReplace it?");
      EXPECT_EQ(state.SkippedAny, c.skipped);
      EXPECT_EQ(state.CancelFlag, c.cancelled);
      EXPECT_EQ(state.PasteStopFlag, way == Way::Upload ? c.cancelled : 0);
      EXPECT_EQ(state.TransferError, 0);
      // Two letters are needed to tell "Newer" from "No"; only the former changes the title.
      EXPECT_EQ(progress->windowTitle(), *c.what == 'N' && c.what[1] == 'e' ? "Synchronizing" : "Copying");
      EXPECT_TRUE(failed.Paths().empty());
      EXPECT_EQ(dialogs.pending(), 0u);
      if (way == Way::Upload) {
        // After "Yes to all" the next header asks nothing and no check is read.
        const auto headers = CallsOf("USBCMD_SendFileHeader");
        const bool all = c.answers.size() == 1 && *c.answers.begin() == 2;
        // After a cancel there is no second file. Otherwise header 0 is the folder, 1 is a.txt and
        // 2 is b.txt, the one that shows whether a check is still asked for.
        if (c.uploadDecisions.size() == 2) {
          EXPECT_EQ(HeaderOf(headers.at(2)).flag, all ? 0 : MULTIFILE_FLAG_CHECK);
        }
        EXPECT_EQ(CallsOf("USBCMD_GetCheckResult").size(), all ? 1u : c.uploadDecisions.size());
        // A packet that carries no data of the file keeps the length field and sends zeros.
        for (const CommandCall& packet : CallsOf("USBCMD_SendFileData")) {
          if (packet.record.at(4) == MULTIFILE_WRITE) continue;
          // Four bytes of length and one of status precede the data, and "new a" has five bytes,
          // so the field reads 10 even when the file is kept.
          EXPECT_EQ(WordAt(packet.record, 0), 5u + 5u);
          EXPECT_EQ(std::count(packet.record.begin() + 5, packet.record.end(), 0), 5);
        }
      }
    }
  }
}

TEST_F(OverwriteTest, NewerModeGoesByTheLastWriteTime) {
  for (const Way way : {Way::Upload, Way::Download}) {
    SCOPED_TRACE(way == Way::Upload ? "upload" : "download");
    fs::remove_all(Host(To(way), "C:\\dst"));
    for (const char* name : {"same", "older", "missing"}) {
      const std::string source = std::string("C:\\src\\") + name + ".txt";
      Write(From(way), source, std::string("new ") + name);
      SetAge(From(way), source, std::chrono::hours(5));
      // Without a copy at the destination there is nothing to compare, and the file must simply
      // arrive.
      if (*name == 'm') continue;
      const std::string destination = std::string("C:\\dst\\src\\") + name + ".txt";
      Write(To(way), destination, std::string("old ") + name);
      const auto time = fs::last_write_time(Host(From(way), source));
      // The destination is given the source's own time, or one second less. Equal times keep the
      // existing file, so the source must be strictly newer to replace it.
      fs::last_write_time(Host(To(way), destination), *name == 's' ? time : time - std::chrono::seconds(1));
    }
    Fresh();
    // Set after Fresh, which resets the whole state. With the mode on from the start, no question
    // is asked, and the title changes as it does after the answer "Newer".
    state.NewerMode = 1;
    progress->setWindowTitle("Copying");

    Copy(way);

    EXPECT_EQ(Read(To(way), "C:\\dst\\src\\same.txt"), "old same");
    EXPECT_EQ(Read(To(way), "C:\\dst\\src\\older.txt"), "new older");
    EXPECT_EQ(Read(To(way), "C:\\dst\\src\\missing.txt"), "new missing");
    EXPECT_EQ(progress->windowTitle(), "Synchronizing");
    EXPECT_EQ(state.SkippedAny, 1);
    EXPECT_TRUE(questions.empty());
  }
}

}  // namespace
}  // namespace orvex::testing
