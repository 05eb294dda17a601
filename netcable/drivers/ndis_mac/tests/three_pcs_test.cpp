// Three PCs in a line, A - B - C, B with two cables: B relays whole blocks between its cables, and
// blocks that are malformed are checked against what was received before any of it is used.
#include <algorithm>

#include "cable_pcs_fixture.h"

namespace netbulk::testing {
namespace {

// Appends one little-endian 32-bit word, the form of a frame's length field in a block. The tests
// use it to write lengths that do not match the bytes that follow.
void PutWord(std::vector<UCHAR>& bytes, ULONG value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<UCHAR>(value >> (8 * i)));
}

class ThreePcsTest : public CablePcsTest {
 protected:
  // C exists from the start but has no cable until joinC, so a test can first watch B with a
  // single cable.
  void SetUp() override {
    a = &addPc("PC-A");
    b = &addPc("PC-B");
    c = &addPc("PC-C");
    ab = &join(*a, *b);
    ASSERT_TRUE(WaitConnects(*a));
    ASSERT_TRUE(WaitConnects(*b));
  }
  void joinC() {
    bc = &join(*b, *c);
    // B already has its connect for the cable to A, so the wait is for two in total; waiting for
    // one would return before the new cable is up.
    ASSERT_TRUE(WaitConnects(*b, 2));
    ASSERT_TRUE(WaitConnects(*c));
  }
  static std::size_t SendThreads(Pc& pc) {
    // Threads belong to a machine, so the list is only B's, or whichever PC is asked about, while
    // this scope is held.
    win32::MachineScope scope(pc.machine());
    const auto threads = kernel::SystemThreads();
    return std::count_if(threads.begin(), threads.end(),
                         [](const auto& t) { return t.running && t.start == SendPacketThread; });
  }
  Pc* a = nullptr;
  Pc* b = nullptr;
  Pc* c = nullptr;
  kernel::CableChip* ab = nullptr;
  kernel::CableChip* bc = nullptr;
};

TEST_F(ThreePcsTest, TheMiddlePcRelaysWholeBlocksOnlyBetweenTwoCables) {
  // End 1 of this cable is B's end, and a tap records what the PC at that end writes. Anything B
  // sent back to A would show here.
  ab->end(1).setTap(true);
  ASSERT_EQ(SendAndComplete(*a, Frame(b->address, a->address, 60)), NDIS_STATUS_SUCCESS);
  ASSERT_TRUE(b->probe->waitFrames(1));
  EXPECT_TRUE(ab->end(1).tapped().empty()) << "with one cable nothing is relayed";

  joinC();
  EXPECT_EQ(SendThreads(*b), 1u) << "one send thread for the adapter, however many cables link at once";
  ab->end(0).setTap(true);
  bc->end(0).setTap(true);
  const auto toC = Frame(c->address, a->address, 590, 1);
  ASSERT_EQ(SendAndComplete(*a, toC), NDIS_STATUS_SUCCESS);
  ASSERT_TRUE(c->probe->waitFrames(1));
  EXPECT_EQ(c->probe->frameBytes().back(), toC);
  // The single frame is the one from before C was joined. B passed the new frame on without
  // indicating it to its own protocol.
  EXPECT_EQ(b->probe->frames().size(), 1u) << "not addressed to B";
  ASSERT_EQ(bc->end(0).tapped().size(), 1u);
  // The relayed block equals the one A wrote, byte for byte: it is passed on whole and not rebuilt
  // from its frames.
  EXPECT_EQ(bc->end(0).tapped()[0], ab->end(0).tapped()[0]);

  const auto broadcast = Frame(kBroadcast, a->address, 100, 2);
  ASSERT_EQ(SendAndComplete(*a, broadcast), NDIS_STATUS_SUCCESS);
  ASSERT_TRUE(c->probe->waitFrames(2));
  ASSERT_TRUE(b->probe->waitFrames(2));
  EXPECT_EQ(b->probe->frameBytes().back(), broadcast);
  EXPECT_EQ(c->probe->frameBytes().back(), broadcast);

  // With the filter clear B indicates nothing, but relaying must not depend on what B's own
  // protocol wants to see.
  ASSERT_EQ(b->probe->setFilter(0), NDIS_STATUS_SUCCESS);
  const auto quiet = Frame(kBroadcast, a->address, 100, 3);
  ASSERT_EQ(SendAndComplete(*a, quiet), NDIS_STATUS_SUCCESS);
  ASSERT_TRUE(c->probe->waitFrames(3));
  EXPECT_EQ(c->probe->frameBytes().back(), quiet) << "still relayed";
  EXPECT_EQ(b->probe->frames().size(), 2u) << "not indicated with the filter clear";
  // Four frames have reached B: one for B, one for C and two broadcasts. The counter includes
  // those B did not indicate. It is raised after the relay, so it has to be waited for.
  EXPECT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return Counter(*b, OID_GEN_RCV_OK) == 4; }));
}

TEST_F(ThreePcsTest, MalformedBlocksIndicateNothingPastTheFault) {
  joinC();
  // The seed makes each frame different, so the comparisons also show which frames came through
  // and in what order.
  auto frame = [&](int i) { return Frame(b->address, a->address, 60, static_cast<UCHAR>(i)); };
  auto frames = [&](int from, int to) {
    std::vector<std::vector<UCHAR>> list;
    for (int i = from; i < to; ++i) list.push_back(frame(i));
    return list;
  };
  // The header promises two frames while only the first is well formed. The second is a bare
  // length followed by however many filler bytes the row wants, so the length can claim more than
  // is there.
  auto withBadSecond = [&](ULONG length, std::size_t bytesAfter) {
    std::vector<UCHAR> block = Block({frame(0)}, 2);
    PutWord(block, length);
    block.insert(block.end(), bytesAfter, 0x11);
    return block;
  };
  // A length of 10 is less than the 14-byte Ethernet header. Its 10 bytes are really present, so
  // the reader can step over them and find the third frame where it should be.
  std::vector<UCHAR> shortSecond = Block({frame(0)}, 3);
  PutWord(shortSecond, 10);
  shortSecond.insert(shortSecond.end(), 10, 0x22);
  PutWord(shortSecond, 60);
  const auto third = frame(2);
  shortSecond.insert(shortSecond.end(), third.begin(), third.end());

  struct Case {
    const char* name;
    std::vector<UCHAR> bytes;
    std::vector<std::vector<UCHAR>> indicated;
    bool relayed;
    ULONG counted;  // frames received added
  };
  // A fault ends the block at that frame. Frames before it have already been indicated, but the
  // block is neither relayed nor counted. A count of 20 is only cut to 16: with 16 frames present
  // the block is good, with 3 the fourth length is missing. A length of 0xFFFFFFFF would wrap a
  // 32-bit sum of offset and length, so it must be compared with the bytes left.
  const std::vector<Case> cases{
      {"under 4 bytes", {1, 0, 0}, {}, false, 0},
      {"count 0", Block({}, 0), {}, true, 0},
      {"count 20 holding 16", Block(frames(0, 16), 20), frames(0, 16), true, 16},
      {"count 20 holding 3", Block(frames(0, 3), 20), frames(0, 3), false, 0},
      {"length 1,515 at frame 2", withBadSecond(1515, 100), {frame(0)}, false, 0},
      {"length past the bytes received", withBadSecond(60, 30), {frame(0)}, false, 0},
      {"length 0xFFFFFFFF", withBadSecond(0xFFFFFFFF, 0), {frame(0)}, false, 0},
      {"length under 14 is skipped", shortSecond, {frame(0), frame(2)}, true, 2},
  };
  // A good block sent after each test block. Blocks are handled in order, so once this frame
  // arrives the test block is finished with, even when it indicates nothing. Its length of 61 and
  // its seed set it apart from the other frames.
  const auto marker = Frame(b->address, a->address, 61, 0x55);
  const auto markerBlock = Block({marker}, 1);
  bc->end(0).setTap(true);
  ULONG expectedCount = Counter(*b, OID_GEN_RCV_OK);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    b->probe->clear();
    bc->end(0).clearLogs();
    // Frames are counted after their block's relay: the last marker's count may still be on its way.
    ASSERT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return Counter(*b, OID_GEN_RCV_OK) == expectedCount; }));
    ab->end(1).inject(test.bytes);
    ab->end(1).inject(markerBlock);
    ASSERT_TRUE(b->probe->waitUntil([&](const NdisProbe& probe) {
      const auto seen = probe.frameBytes();
      return !seen.empty() && seen.back() == marker;
    }));
    auto seen = b->probe->frameBytes();
    seen.pop_back();
    EXPECT_EQ(seen, test.indicated);
    ASSERT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return !bc->end(0).tapped().empty(); }));
    std::vector<std::vector<UCHAR>> relayed;
    if (test.relayed) relayed.push_back(test.bytes);
    relayed.push_back(markerBlock);
    // Waits for at least the expected number, then compares the whole log, so an extra relayed
    // block fails the test too.
    ASSERT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return bc->end(0).tapped().size() >= relayed.size(); }));
    EXPECT_EQ(bc->end(0).tapped(), relayed);
    // The 1 is the marker's own frame. After the first three rows the total has grown by 1, 1 and
    // 17.
    expectedCount += test.counted + 1;
    // A malformed block is not a receive error. That counter is for reads that fail, as in the
    // next test.
    EXPECT_EQ(Counter(*b, OID_GEN_RCV_ERROR), 0u);
  }
  EXPECT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return Counter(*b, OID_GEN_RCV_OK) == expectedCount; }))
      << "a broken block is not counted";
  EXPECT_EQ(Units(*b), 2u);
}

TEST_F(ThreePcsTest, ABlockOverrunningTheReadEndsThatCableCleanly) {
  joinC();
  // 24488 bytes in one piece, more than the driver's read can take. Here the read itself fails, so
  // unlike a malformed block it costs the cable its unit and adds one receive error.
  ab->end(1).inject(std::vector<UCHAR>(24296 + 3 * 64, 0x33));
  ASSERT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return Units(*b) == 1; }));
  EXPECT_EQ(Counter(*b, OID_GEN_RCV_ERROR), 1u);
  EXPECT_TRUE(b->probe->frames().empty());
  const auto statuses = b->probe->statuses();
  // The disconnect is reported for the adapter and not for each cable, so it must wait until no
  // connected unit is left.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), NDIS_STATUS_MEDIA_DISCONNECT), 0)
      << "the cable to C is still connected";
  const auto toB = Frame(b->address, c->address, 60);
  ASSERT_EQ(SendAndComplete(*c, toB), NDIS_STATUS_SUCCESS);
  ASSERT_TRUE(b->probe->waitFrames(1));
}

}  // namespace
}  // namespace netbulk::testing
