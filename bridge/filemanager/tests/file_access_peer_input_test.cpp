// What the engine does with a peer that lists names no folder can hold. PC B here is a scripted
// end of the real cable that answers A's requests from a table, byte by byte.
#include <atomic>
#include <map>
#include <thread>

#include "file_access_fixture.h"
#include "transfer/codec.h"
#include "transfer/transfer.h"

namespace orvex::testing {
namespace {

// Puts a scripted end of the cable in place of B's Command service, so that the engine meets
// replies a real folder could not produce. A thread in ScriptedPeer reads A's requests and answers
// by request code from the walk and batch lists given at the start. The tests then run a batch
// listing or a move on A and check which names came through and what was asked. StartPeer has to
// come before the first request, since it waits until A has seen the peer.
constexpr DWORD kHandle = 7;

WIN32_FIND_DATAA Entry(const std::string& name, DWORD attributes) {
  WIN32_FIND_DATAA record{};
  record.dwFileAttributes = attributes;
  // Longer names are cut one short of the field, and the zeroed record supplies the terminator.
  std::memcpy(record.cFileName, name.data(), std::min(name.size(), sizeof record.cFileName - 1));
  return record;
}

class ScriptedPeer {
 public:
  // Answers find-first with ".", find-next with `walk` then the end, batches with `batch` then none.
  // A batch may claim more entries than it carries (`claimed`).
  ScriptedPeer(win32::Machine& machine, std::vector<WIN32_FIND_DATAA> walk, std::vector<WIN32_FIND_DATAA> batch,
               std::optional<DWORD> claimed = std::nullopt)
      : walk_(std::move(walk)), batch_(std::move(batch)), claimed_(claimed) {
    win32::MachineScope scope(machine);
    USB_InitService(transfer::testing::RecordEvent);
    end_ = USB_OpenConnect("PIPEDEV-1");
    // Started in the body because mutex_ and codes_ are declared after server_ and must exist
    // before Serve uses them. The thread enters the machine for itself, as the constructor's scope
    // ends on return.
    server_ = std::thread([this, &machine] {
      win32::MachineScope serving(machine);
      Serve();
    });
  }
  ~ScriptedPeer() {
    stop_ = true;
    // Joined before the close, because Serve may still be using end_.
    server_.join();
    USB_CloseConnect(end_);
    USB_ReleaseService(end_);
  }
  std::vector<DWORD> Codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  void Serve() {
    std::vector<BYTE> packet(TRANSFER_MAX_PACKET);
    while (!stop_) {
      DWORD length = 0;
      // A read that brings nothing leads back to the test of stop_, which is how the destructor
      // gets the loop to end.
      if (!USB_ReadConnect(end_, &length, packet.data(), 100)) continue;
      transfer::ByteReader request(std::span<const BYTE>(packet.data(), length));
      const DWORD code = request.u32();
      {
        // codes_ is the one list also read from outside the thread, through Codes; walked_ and
        // batch_ change on the serving thread alone and need no lock.
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
      }
      const auto reply = Answer(code).bytes();
      USB_WriteConnect(end_, DWORD(reply.size()), reply.data());
    }
  }

  transfer::ByteWriter Answer(DWORD code) {
    transfer::ByteWriter ok;
    ok.u32(USBCMD_REPLY_OK);
    switch (code) {
      case USBCMD_REQ_FIND_FIRST_FILE: return ok.u32(kHandle).findData(Entry(".", FILE_ATTRIBUTE_DIRECTORY));
      case USBCMD_REQ_FIND_NEXT_FILE:
        if (walked_ < walk_.size()) return ok.findData(walk_[walked_++]);
        break;
      case USBCMD_REQ_FIND_NEXT_N_FILES:
        // The count goes ahead of the entries and may be false: with claimed_ at 61 and 60
        // entries, the reply promises one more than it holds.
        ok.u32(claimed_.value_or(DWORD(batch_.size())));
        for (const WIN32_FIND_DATAA& entry : batch_) {
          ok.u32(entry.dwFileAttributes);
          for (int word = 0; word < 6; ++word) ok.u32(0);
          ok.u32(0).u32(entry.nFileSizeLow).cstring(entry.cFileName);
        }
        // Entries are sent once; a further request gets a count of 0 unless claimed_ overrides it.
        batch_.clear();
        return ok;
      case USBCMD_REQ_FIND_CLOSE: return ok;
    }
    // Reached when the walk is used up, where this error is the normal end of a find-next, and for
    // request codes not listed above.
    transfer::ByteWriter failed;
    return failed.u32(USBCMD_REPLY_FAILED).u32(ERROR_NO_MORE_FILES);
  }

  std::vector<WIN32_FIND_DATAA> walk_, batch_;
  std::optional<DWORD> claimed_;
  std::size_t walked_ = 0;
  HANDLE end_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread server_;
  mutable std::mutex mutex_;
  std::vector<DWORD> codes_;
};

class PeerInputTest : public FileAccessTest {
 protected:
  // Leaves B's end of the device free for the scripted peer, which opens it in StartPeer.
  void SetUp() override {
    onA.emplace(pcs.a());
    ASSERT_TRUE(USBCMD_InitService("PIPEDEV-1", transfer::testing::RecordEvent));
  }
  void StartPeer(std::vector<WIN32_FIND_DATAA> walk, std::vector<WIN32_FIND_DATAA> batch,
                 std::optional<DWORD> claimed = std::nullopt) {
    peer.emplace(pcs.b(), std::move(walk), std::move(batch), claimed);
    ASSERT_TRUE(transfer::testing::WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  }
  void TearDown() override {
    FileAccessTest::TearDown();
    peer.reset();
  }
  std::optional<ScriptedPeer> peer;
};

// Each name breaks the rule with a different character: colon, backslash, slash and tab. One is a
// folder, which a walk would otherwise enter.
const std::vector<WIN32_FIND_DATAA> kBadNames = {
    Entry("x:y", 0), Entry("a\\b", FILE_ATTRIBUTE_DIRECTORY), Entry("c/d", 0), Entry("tab\tname", 0)};

TEST_F(PeerInputTest, ABatchHandsOutOnlyNamesAFolderCanHold) {
  std::vector<WIN32_FIND_DATAA> batch = kBadNames;
  // Good names stand before and after the bad ones, so the test shows that bad names are passed
  // over and do not end the listing.
  batch.insert(batch.begin(), Entry("ok1", 0));
  batch.push_back(Entry("ok2", 0));
  StartPeer({}, batch);
  WIN32_FIND_DATAA record{};
  DWORD linkError = 0;
  const SearchHandle search = access.FindFirstEntry(kRemoteSide, "C:\\bad\\*.*", record, linkError);
  // The number sent by the peer comes back unchanged as the search handle.
  ASSERT_EQ(search, kHandle);
  access.ResetBatch();
  std::vector<std::string> names;
  while (access.NextBatchEntry(kRemoteSide, search, record, linkError)) names.push_back(record.cFileName);
  EXPECT_EQ(names, (std::vector<std::string>{"ok1", "ok2"}));
  EXPECT_EQ(linkError, 0u);
  access.CloseFind(kRemoteSide, search);
}

TEST_F(PeerInputTest, ABatchClaimingMoreThanWasAskedEndsTheListingWithALinkError) {
  // The engine asks for 60 and is told 61. The whole reply is refused, so not even its 60
  // well-formed entries are handed out.
  StartPeer({}, std::vector<WIN32_FIND_DATAA>(BatchSize, Entry("e", 0)), BatchSize + 1);
  WIN32_FIND_DATAA record{};
  DWORD linkError = 0;
  const SearchHandle search = access.FindFirstEntry(kRemoteSide, "C:\\big\\*.*", record, linkError);
  access.ResetBatch();
  EXPECT_FALSE(access.NextBatchEntry(kRemoteSide, search, record, linkError));
  EXPECT_EQ(linkError, USBCMD_ERR_BAD_REPLY);
  EXPECT_EQ(access.BatchCount(), BatchSize);
  access.CloseFind(kRemoteSide, search);
}

TEST_F(PeerInputTest, ATreeWalkCountsBadNamesAsFailuresAndNeverAsksForThem) {
  std::vector<WIN32_FIND_DATAA> walk = kBadNames;
  // ".." is a normal part of a listing: the walk skips it without counting a failure, which leaves
  // the four bad names.
  walk.insert(walk.begin(), Entry("..", FILE_ATTRIBUTE_DIRECTORY));
  StartPeer(walk, {});
  MakeFolder(kLocalSide, "C:\\to");
  state.DestinationSide = kLocalSide;
  CommandCallLog::Start();

  // The folder's record is made up here, since the scripted B has no such folder on disk.
  const ItemResult result =
      access.MoveItem(kRemoteSide, "C:\\bad", "bad", "C:\\to", Entry("bad", FILE_ATTRIBUTE_DIRECTORY));

  EXPECT_EQ(result.failed, kBadNames.size());
  EXPECT_EQ(result.copied, 0u);
  EXPECT_FALSE(result.AllCopied());
  EXPECT_EQ(failed.Count(), kBadNames.size());
  // Six find-nexts cover "..", the four names and the end. No search of C:\bad\a\b, no read and no
  // delete appears, so the source is left alone.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"USBCMD_FindFirstFile C:\\bad\\*.*", "USBCMD_FindNextFile",
                                               "USBCMD_FindNextFile", "USBCMD_FindNextFile", "USBCMD_FindNextFile",
                                               "USBCMD_FindNextFile", "USBCMD_FindNextFile", "USBCMD_FindClose"}));
  // The destination folder itself is created before the walk finds that nothing can go into it.
  EXPECT_TRUE(fs::is_empty(Host(kLocalSide, "C:\\to\\bad")));
}

}  // namespace
}  // namespace orvex::testing
