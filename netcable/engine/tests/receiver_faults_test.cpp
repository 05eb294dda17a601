// Faults injected on the in-memory pair: failed handshake writes, odd records from the peer, a
// record whose handling fails, a lost read while closing, and no peer at all.
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <stdexcept>

#include "cablelib/memory_cable.h"
#include "engine_rig.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

using namespace testing;

class ReceiverFaults : public ::testing::Test {
 protected:
  // Writes one control record through B's own link and on B's machine, so A receives it just like
  // a record of B's engine. The result is false when the write fails.
  bool SendFromB(TestPc& b, std::uint8_t code, std::int32_t value) {
    return b.OnMachine([&] { return b.engine().link().SendControl(Record(code, value)); });
  }
  std::shared_ptr<cablelib::MemoryCable> cable = cablelib::MemoryCable::Create();
};

TEST_F(ReceiverFaults, AFailedClockOrRefreshWriteDropsTheLinkWithoutAFatalReport) {
  for (const std::uint8_t code : {ccClockValue, ccRefreshDone}) {
    // Each code gets a new pair, so a fault or a lost link from the previous round cannot reach
    // this one. The fault is armed before the PCs exist because they begin the handshake by
    // themselves.
    cable = cablelib::MemoryCable::Create();
    cable->FailNextControlWrite(0, code);
    TestPc a("PC-A", cable->End(0), WithClock(1000));
    TestPc b("PC-B", cable->End(1), WithClock(2000));
    ASSERT_TRUE(BothUp(a, b)) << int{code};
    // The first start ends at the failed write, so a second one is needed before both PCs can be
    // up.
    EXPECT_GE(a.Count(noteHandshakeStarts), 2) << int{code} << ": the handshake ran again";
    EXPECT_TRUE(a.reporter().reports().empty());
    EXPECT_TRUE(b.reporter().reports().empty());
  }
}

TEST_F(ReceiverFaults, IgnoredCodesChangeNothingAndTheNextPingIsFine) {
  TestPc a("PC-A", cable->End(0), WithClock(1000));
  TestPc b("PC-B", cable->End(1), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  for (const std::uint8_t code : {96, 105, 251, 253})
    for (const std::int32_t value : {INT_MIN, -1, 0, 20, INT_MAX}) ASSERT_TRUE(SendFromB(b, code, value));
  const int pings = a.Count(notePingAnswered);
  // One ping may already have been under way when the records went out. Waiting for two more gives
  // A time to work through the records before the checks below.
  ASSERT_TRUE(a.WaitForNote(notePingAnswered, pings + 2));
  EXPECT_TRUE(a.engine().LinkUp);
  EXPECT_EQ(a.Count(noteReadFailed) + a.Count(notePeerLost), 0);
  EXPECT_TRUE(a.copyRequests().empty());
  EXPECT_FALSE(a.engine().CancelRequested);
  // A timeout of zero polls without waiting, so WAIT_TIMEOUT means that no record has signalled
  // the event.
  EXPECT_EQ(WaitForSingleObject(a.engine().sync().AnswerEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a.engine().sync().StepEvent, 0), WAIT_TIMEOUT);
}

TEST_F(ReceiverFaults, AnyCodeWithAnyValueLeavesBothPcsUp) {
  TestPc a("PC-A", cable->End(0), WithClock(1000));
  TestPc b("PC-B", cable->End(1), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  const std::vector<std::int32_t> values = {INT_MIN, -1, 0, 1, INT_MAX};
  for (int code = 0; code < 256; ++code) {
    // The handshake's and the floor's own records start conversations of their own.
    if (code == ccClockValue || code == ccRefreshDone || (code >= ccFloorHello && code <= ccFloorRelease)) continue;
    for (const std::int32_t value : values) ASSERT_TRUE(SendFromB(b, static_cast<std::uint8_t>(code), value));
  }
  // Over the whole run of codes each of the five values leads to two copy requests, so ten are
  // expected. Waiting for them also makes sure A has handled those records before the pings are
  // counted.
  ASSERT_TRUE(Eventually([&] { return a.copyRequests().size() == 2 * values.size(); }));
  const int pings = a.Count(notePingAnswered);
  ASSERT_TRUE(a.WaitForNote(notePingAnswered, pings + 2));
  EXPECT_TRUE(a.engine().LinkUp);
  EXPECT_TRUE(a.engine().EasyThread1.Running());
  EXPECT_EQ(a.Count(notePeerLost), 0);
}

TEST_F(ReceiverFaults, ARecordWhoseHandlingFailsLeavesTheReceiverRunning) {
  PcOptions options = WithClock(1000);
  // Stands in for a command whose handler throws while it is being served on A.
  options.serve = [](std::uint8_t) { throw std::invalid_argument("not a number"); };
  TestPc a("PC-A", cable->End(0), options);
  TestPc b("PC-B", cable->End(1), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  ASSERT_TRUE(SendFromB(b, ccFileExists, 0));
  // This record comes after the one whose handling throws, so AnswerEvent can be signalled only if
  // the receiver went on reading.
  ASSERT_TRUE(SendFromB(b, ccAnswerReady, 0));
  EXPECT_EQ(a.OnMachine([&] { return WaitForSingleObject(a.engine().sync().AnswerEvent, 100'000); }), WAIT_OBJECT_0);
  EXPECT_TRUE(a.engine().EasyThread1.Running());
}

TEST_F(ReceiverFaults, EveryWakeUpCountsWithItsOwnValueAndAWaitEndsWhenTheLinkGoes) {
  TestPc a("PC-A", cable->End(0), WithClock(1000));
  TestPc b("PC-B", cable->End(1), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  // The records are sent before anything waits, so wake-ups must add up and values must queue. Two
  // answers allow two waits, and the two session steps must come out as stPullNext and then
  // stPullReady, where a single stored value would lose the first.
  const std::vector<std::pair<std::uint8_t, std::int32_t>> records = {
      {ccAnswerReady, 0},      {ccAnswerReady, 0},   {ccSessionStep, stPullNext},
      {ccOverwriteVerdict, vdSkip}, {ccSessionStep, stPullReady}, {ccCreateResult, crCreated}};
  for (const auto& [code, value] : records) ASSERT_TRUE(SendFromB(b, code, value));
  Engine& engine = a.engine();
  SyncObjects& sync = engine.sync();
  EXPECT_TRUE(engine.WaitForPeer(sync.AnswerEvent));
  EXPECT_TRUE(engine.WaitForPeer(sync.AnswerEvent));
  EXPECT_TRUE(engine.WaitForPeer(sync.StepEvent));
  EXPECT_EQ(engine.ReplyValue.Take(ccSessionStep), stPullNext);
  EXPECT_TRUE(engine.WaitForPeer(sync.StepEvent));
  EXPECT_EQ(engine.ReplyValue.Take(ccSessionStep), stPullReady);
  EXPECT_TRUE(engine.WaitForPeer(sync.VerdictEvent));
  EXPECT_EQ(engine.ReplyValue.Take(ccOverwriteVerdict), vdSkip);
  EXPECT_TRUE(engine.WaitForPeer(sync.CreateResultEvent));
  EXPECT_EQ(engine.ReplyValue.Take(ccCreateResult), crCreated);

  // As a remote command waits: its own loss signal keeps a loss that the next link's ping hides.
  ASSERT_TRUE(engine.StillOnLink(sync.CommandLinkLost, engine.LinkNumber()));
  // The two answers sent above are used up, so this wait can end only by the loss. It runs on
  // another thread because it blocks.
  auto third =
      std::async(std::launch::async, [&] { return engine.WaitForPeer(sync.AnswerEvent, sync.CommandLinkLost); });
  // The link is dropped once the wait is counted; dropped earlier, the test might cover a wait
  // that starts on a dead link instead.
  ASSERT_TRUE(Eventually([&] { return sync.PeerWaits(sync.AnswerEvent) == 1; }));
  cable->DropLink();
  ASSERT_EQ(third.wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(third.get());
}

TEST_F(ReceiverFaults, AReadFailingWhileClosingNeitherAsksToReopenNorPostsNote1) {
  TestPc a("PC-A", cable->End(0), WithClock(1000));
  TestPc b("PC-B", cable->End(1), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  // Set before the drop, so the flag is already there when the receiver's read fails. The receiver
  // then ends and leaves no request to reopen and no note for the window.
  a.engine().LinkClosing = true;
  cable->DropLink();
  ASSERT_TRUE(Eventually([&] { return !a.engine().EasyThread1.Running(); }));
  EXPECT_FALSE(a.engine().ReopenNeeded);
  EXPECT_EQ(a.Count(noteReadFailed), 0);
  EXPECT_EQ(a.Count(notePeerLost), 0);
}

// Counts the control records an end is asked to write, with the machine time of each.
class CountingEnd : public cablelib::CableEnd {
 public:
  explicit CountingEnd(std::shared_ptr<cablelib::CableEnd> inner) : inner_(std::move(inner)) {}
  bool Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  // The time is noted before the write is passed on, so a write that fails for lack of a peer is
  // counted too. The lock is needed because the engine writes while the test reads the list.
  bool Write(cablelib::Stream stream, std::span<const std::uint8_t> bytes) override {
    if (stream == cablelib::Stream::Control) {
      std::lock_guard lock(mutex_);
      // Machine time is used instead of host time, so the intervals can be compared with the
      // engine's 200 ms even though the test changes the clock's scale.
      times_.push_back(win32::Machine::current().clock().elapsedMs());
    }
    return inner_->Write(stream, bytes);
  }
  bool Read(cablelib::Stream stream, std::span<std::uint8_t> bytes) override { return inner_->Read(stream, bytes); }
  int CallsWaiting() const override { return inner_->CallsWaiting(); }
  // Returns a copy taken under the lock, which the caller can go through while more writes arrive.
  std::vector<std::uint64_t> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  std::shared_ptr<cablelib::CableEnd> inner_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> times_;
};

TEST_F(ReceiverFaults, WithoutAPeerTheConnectorPingsEvery200MsAndPostsOnlyNote2) {
  auto counting = std::make_shared<CountingEnd>(cable->End(0));
  PcOptions options = WithClock(1000);
  options.clockScale = 0.05;
  TestPc a("PC-A", counting, options);
  ASSERT_TRUE(Eventually([&] { return counting->times().size() >= 12; }));
  const auto times = counting->times();
  // Twelve times have eleven gaps between them, hence the size less one: 2,310 ms from first to
  // last would give a mean of 210. The upper bound is wide to leave room for thread delays.
  const double mean = double(times.back() - times.front()) / double(times.size() - 1);
  EXPECT_GE(mean, 190.0);
  EXPECT_LE(mean, 400.0);
  // The whole list is compared, so a ping note or a loss note would fail the test as well.
  EXPECT_EQ(a.notes(), std::vector<int>{noteCableOpen});
}

}  // namespace
}  // namespace norvalis
