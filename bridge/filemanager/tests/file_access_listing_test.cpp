// Listings through the engine: the other PC's folders in batches of 60 against a real peer, the
// same folder listed on its own PC, link loss in a batch, and the tries of a drive list.
#include "file_access_fixture.h"

namespace orvex::testing {
namespace {

// Lists folders of PC B from PC A through the engine and compares the outcome with the same folder
// listed on B itself. List takes a search from find first through a batch reset and the fetch loop
// to the close. The batch count and cursor belong to the one FileAccess object and not to a
// search, so two listings cannot be interleaved. The later tests use the request log and the link
// error to tell a normal end from a lost cable or an absent peer.
struct Listed {
  std::vector<std::string> names;
  std::vector<int> states;  // -1 for the first entry, which comes without one
  bool operator==(const Listed&) const = default;
};

class ListingTest : public FileAccessTest {
 protected:
  // C:\lists\n<n>: n entries after the first (".", then "..", then folders and files); n = 0 is a
  // pattern naming a single file. Returns the pattern and the folder.
  std::pair<std::string, std::string> MakeListing(int n) {
    const std::string folder = "C:\\lists\\n" + std::to_string(n);
    if (n == 0) {
      Write(kRemoteSide, folder + "\\only.txt", "x");
      return {folder + "\\only.txt", folder};
    }
    // The search also returns "..", which takes one of the n. For n = 5 that leaves 4: the two
    // folders, f000.txt and f001.txt.
    int files = n - 1;
    if (files >= 2) {
      MakeFolder(kRemoteSide, folder + "\\d_bare");
      MakeFolder(kRemoteSide, folder + "\\d_sub\\inner");
      files -= 2;
    }
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.txt", i);
      Write(kRemoteSide, folder + "\\" + name, "");
    }
    return {folder + "\\*.*", folder};
  }

  // Lists `pattern` on `side` to its end with either batch call, then checks the batch is reset.
  Listed List(LONG side, const std::string& pattern, const std::string& folder, bool withStates) {
    Listed listed;
    WIN32_FIND_DATAA record{};
    // Starts as a value no success would leave, so the check after the call proves that the call
    // itself set it to 0.
    DWORD linkError = 0xDEAD;
    const SearchHandle search = access.FindFirstEntry(side, pattern, record, linkError);
    EXPECT_NE(search, kNoSearch);
    EXPECT_EQ(linkError, 0u);
    // The batch outlives a search, so without this the first fetch could serve what an earlier
    // listing left behind.
    access.ResetBatch();
    listed.names.push_back(record.cFileName);
    listed.states.push_back(-1);
    for (;;) {
      // Set again for each entry: a state the call fails to write shows as 0xEE and not as the
      // previous entry's value.
      BYTE state = 0xEE;
      const BOOL more = withStates
                            ? access.NextBatchEntryWithState(side, search, record, folder, state, linkError)
                            : access.NextBatchEntry(side, search, record, linkError);
      // Checked before the loop can end, because a finished listing and a lost link both return
      // FALSE and differ in linkError.
      EXPECT_EQ(linkError, 0u);
      if (!more) break;
      listed.names.push_back(record.cFileName);
      listed.states.push_back(withStates ? state : -1);
    }
    EXPECT_EQ(access.BatchCount(), BatchSize);
    EXPECT_EQ(access.BatchCursor(), 0);
    access.CloseFind(side, search);
    return listed;
  }
};

// The sizes sit around the batch limit: 59, 60 and 61 around one batch, 120 as exactly two, 125 as
// two and a part.
TEST_F(ListingTest, RemoteFoldersComeInBatchesOfSixtyAndMatchTheirLocalListing) {
  for (const int n : {0, 5, 59, 60, 61, 120, 125}) {
    const auto [pattern, folder] = MakeListing(n);
    for (const bool withStates : {false, true}) {
      const char* batchExport = withStates ? "USBCMD_FindNextNStates" : "USBCMD_FindNextNFiles";
      CommandCallLog::Start();
      const Listed remote = List(kRemoteSide, pattern, folder, withStates);
      const std::vector<CommandCall> calls = CommandCallLog::Calls();
      CommandCallLog::Stop();

      Listed local;
      {
        // Inside B's scope kLocalSide means B, so the same files are read without the cable.
        win32::MachineScope onB(pcs.b());
        local = List(kLocalSide, pattern, folder, withStates);
      }
      SCOPED_TRACE(std::to_string(n) + (withStates ? " with states" : ""));
      EXPECT_EQ(remote, local);
      ASSERT_EQ(remote.names.size(), std::size_t(n) + 1);
      // Stops the test before front() and back() touch an empty log; find first, one batch and
      // close are the least a listing sends.
      ASSERT_GE(calls.size(), 3u);
      EXPECT_EQ(calls.front().exportName, "USBCMD_FindFirstFile");
      EXPECT_EQ(calls.front().path, pattern);
      EXPECT_EQ(calls.back().exportName, "USBCMD_FindClose");
      std::vector<DWORD> batchResults;
      for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].exportName, batchExport);
        batchResults.push_back(calls[i].result);
      }
      // A full batch does not show that it was the last. So 60 entries cost 60 / 60 + 1 = 2
      // requests, the second bringing none but still succeeding, while 59 cost one and 125 cost
      // three.
      EXPECT_EQ(batchResults, std::vector<DWORD>(n / 60 + 1, TRUE));
      if (withStates && n >= 5) {
        for (std::size_t i = 0; i < remote.names.size(); ++i) {
          const std::string& name = remote.names[i];
          // The state is 1 for a folder that holds a subfolder and 0 for a bare folder or a file;
          // -2 leaves "." and ".." unchecked.
          const int expected = name == "d_sub" ? 1 : name == "d_bare" || name.starts_with("f") ? 0 : -2;
          if (expected >= 0) {
            EXPECT_EQ(remote.states[i], expected) << name;
          }
        }
      }
    }
  }
}

TEST_F(ListingTest, TheCallAfterAShortBatchSendsNothing) {
  const auto [pattern, folder] = MakeListing(5);
  WIN32_FIND_DATAA record{};
  DWORD linkError = 0;
  const SearchHandle search = access.FindFirstEntry(kRemoteSide, pattern, record, linkError);
  access.ResetBatch();
  // Started after the find first, so the log holds nothing but batch requests.
  CommandCallLog::Start();
  for (int entry = 0; entry < 5; ++entry) ASSERT_TRUE(access.NextBatchEntry(kRemoteSide, search, record, linkError));
  EXPECT_EQ(access.BatchCount(), 5);
  EXPECT_EQ(CountOf("USBCMD_FindNextNFiles"), 1);
  // Five entries out of a possible 60 already mark the end, so this sixth call returns FALSE from
  // what is held, with the log still at one request.
  EXPECT_FALSE(access.NextBatchEntry(kRemoteSide, search, record, linkError));
  EXPECT_EQ(linkError, 0u);
  EXPECT_EQ(CommandCallLog::Calls().size(), 1u);
  EXPECT_EQ(access.BatchCount(), BatchSize);
  EXPECT_EQ(access.BatchCursor(), 0);
  access.CloseFind(kRemoteSide, search);
}

TEST_F(ListingTest, ALinkLostInTheSecondBatchEndsTheListingWithALinkError) {
  const auto [pattern, folder] = MakeListing(125);
  int batches = 0;
  // The cable goes as the second batch is requested, when the first 60 entries have been handed
  // out.
  CommandCallLog::Start([&](const CommandCall& next, std::size_t) {
    if (next.exportName == "USBCMD_FindNextNFiles" && ++batches == 2) transfer::UnplugCable(pcs.a(), 1);
  });
  WIN32_FIND_DATAA record{};
  DWORD linkError = 0;
  const SearchHandle search = access.FindFirstEntry(kRemoteSide, pattern, record, linkError);
  access.ResetBatch();
  int handedOut = 0;
  while (access.NextBatchEntry(kRemoteSide, search, record, linkError)) ++handedOut;
  EXPECT_EQ(handedOut, 60);
  // Which of the two errors comes depends on whether the loss is met while sending or while
  // waiting for the reply.
  EXPECT_TRUE(linkError == USBCMD_ERR_SEND || linkError == USBCMD_ERR_NO_REPLY) << std::hex << linkError;
  EXPECT_EQ(access.BatchCount(), BatchSize);
  EXPECT_EQ(access.BatchCursor(), 0);
  access.CloseFind(kRemoteSide, search);
  EXPECT_EQ(CommandCallLog::Calls().back().exportName, "USBCMD_FindClose");
}

// Without a peer every request fails at once, so only the pauses take program time.
class NoPeerTest : public FileAccessTest {
 protected:
  // At this scale 6 s of pauses cost 1.2 s of host time, and the 2000 ms of slack checked below is
  // 400 ms of host time, twice what the default scale would give.
  NoPeerTest() : FileAccessTest(0.2) {}
  // Starts the service on A alone and waits for no peer event, since none would come.
  void SetUp() override {
    onA.emplace(pcs.a());
    ASSERT_TRUE(USBCMD_InitService("PIPEDEV-1", transfer::testing::RecordEvent));
  }
};

TEST_F(NoPeerTest, DrivesAreAskedThreeTimesTwoSecondsApartAndAFindFirstPausesOnce) {
  CommandCallLog::Start();
  DWORD linkError = 0;
  DWORD start = GetTickCount();
  EXPECT_EQ(access.ListDrives(kRemoteSide, linkError), 0u);
  DWORD slept = GetTickCount() - start;
  EXPECT_EQ(linkError, USBCMD_ERR_SEND);
  EXPECT_EQ(Calls(), std::vector<std::string>(3, "USBCMD_GetLogicalDrives"));
  // Three pauses of 2000 ms make 6000, so the last try is followed by a pause too; a fourth would
  // reach 8000.
  EXPECT_GE(slept, 6000u);
  EXPECT_LT(slept, 8000u);

  // Starting again empties the log, so the drive requests do not show up in the next comparison.
  CommandCallLog::Start();
  WIN32_FIND_DATAA record{};
  start = GetTickCount();
  EXPECT_EQ(access.FindFirstEntry(kRemoteSide, "C:\\*.*", record, linkError), kNoSearch);
  slept = GetTickCount() - start;
  EXPECT_EQ(linkError, USBCMD_ERR_SEND);
  EXPECT_EQ(Calls(), std::vector<std::string>{"USBCMD_FindFirstFile C:\\*.*"});
  EXPECT_GE(slept, 500u);
  EXPECT_LT(slept, 1000u);

  // This PC's drives need no cable, and leave no old link error behind.
  linkError = USBCMD_ERR_SEND;
  EXPECT_EQ(access.ListDrives(kLocalSide, linkError), GetLogicalDrives());
  EXPECT_EQ(linkError, 0u);
}

}  // namespace
}  // namespace orvex::testing
