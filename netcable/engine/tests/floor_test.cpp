// One conversation at a time on the cable: requests of both PCs at once run in turn, a peer that
// does not arbitrate gets the plain behaviour, a lost link ends the wait, and a conversation asked
// for inside another is deferred.
#include <gtest/gtest.h>

#include <array>
#include <future>

#include "engine_rig.h"

namespace norvalis {
namespace {

using namespace testing;
using Outcome = ConversationFloor::Outcome;

constexpr int kTestSite = 990;

// The client side of a remote command as the panes run it: code, one argument, the answer.
std::string Exchange(Engine& engine, const std::string& argument) {
  // The command mutex stays held across the wait for the answer. Serve needs the same mutex on its
  // own engine, so if both PCs were in here at once, neither could serve the other. The floor
  // exists to keep that from happening.
  MutexHold hold(engine.sync().CommandMutex, kTestSite, engine.fatal());
  if (!engine.link().SendControl(Record(ccFileExists))) return "<not sent>";
  engine.link().BulkSend(BulkMode::String, 0, argument.c_str());
  // The failure strings differ from the "seen ..." replies, so a failed comparison shows how far
  // the exchange got.
  if (!engine.WaitForPeer(engine.sync().AnswerEvent)) return "<lost>";
  std::array<char, 256> answer{};
  engine.link().BulkReceive(BulkMode::String, answer.size(), answer.data());
  return answer.data();
}

// The serving side, on the receiver thread: it needs the command mutex too.
void Serve(Engine& engine) {
  MutexHold hold(engine.sync().CommandMutex, kTestSite, engine.fatal());
  std::array<char, 256> argument{};
  engine.link().BulkReceive(BulkMode::String, argument.size(), argument.data());
  // The record goes ahead of the bulk data because the asking side starts its BulkReceive only
  // once its wait on AnswerEvent has ended.
  engine.link().SendControl(Record(ccAnswerReady));
  const std::string answer = std::string("seen ") + argument.data();
  engine.link().BulkSend(BulkMode::String, 0, answer.c_str());
}

// Members are built in declaration order and destroyed in reverse, so cable, log and the engine
// pointers must stay declared before a and b: both PCs use them and have to go first.
struct Pair {
  explicit Pair(bool bArbitrates = true)
      : a("PC-A", cable.End(), Serving(1000, true, engineA)),
        b("PC-B", cable.End(), Serving(2000, bArbitrates, engineB)) {
    // The serve callbacks hold references to these pointers, not copies, so they see the values
    // set here. A request served before this point would dereference null.
    engineA = &a.engine();
    engineB = &b.engine();
  }
  static PcOptions Serving(std::uint32_t clock, bool arbitrate, Engine*& engine) {
    PcOptions options = WithClock(clock);
    options.arbitrate = arbitrate;
    // The command code is ignored, so any request gets the same "seen" reply.
    options.serve = [&engine](std::uint8_t) { Serve(*engine); };
    return options;
  }
  // Starts a conversation on `pc`'s user-interface thread.
  std::future<std::pair<Outcome, std::string>> Converse(TestPc& pc, const std::string& argument,
                                                        std::shared_future<void> go = {}) {
    // A promise cannot be copied, and the posted task outlives this call; sharing it lets the task
    // be copied and keeps the promise alive until the result is set.
    auto result = std::make_shared<std::promise<std::pair<Outcome, std::string>>>();
    auto future = result->get_future();
    pc.ui().Post([&pc, argument, go, result, this] {
      // A default-constructed shared_future has no state to wait on, so without a go signal the
      // conversation starts at once.
      if (go.valid()) go.wait();
      std::string answer;
      // The body borrows answer from this stack frame. Do not use Converse where the floor would
      // defer the body, since a deferred body runs after RunLocal has returned.
      const Outcome outcome = pc.engine().floor().RunLocal([&] {
        log.Add(pc.name() + " start");
        answer = Exchange(pc.engine(), argument);
        log.Add(pc.name() + " end");
      });
      result->set_value({outcome, answer});
    });
    return future;
  }

  SocketCable cable;
  EventLog log;
  Engine* engineA = nullptr;
  Engine* engineB = nullptr;
  TestPc a;
  TestPc b;
};

TEST(ConversationFloor, RequestsOfBothPcsAtOnceRunOneAfterTheOther) {
  Pair pcs;
  ASSERT_TRUE(BothUp(pcs.a, pcs.b));
  for (int round = 0; round < 5; ++round) {
    std::promise<void> go;
    const std::shared_future<void> together = go.get_future().share();
    // Both user-interface threads block on the same future, so set_value releases them together
    // and the two requests compete for the floor.
    auto fromA = pcs.Converse(pcs.a, "a" + std::to_string(round), together);
    auto fromB = pcs.Converse(pcs.b, "b" + std::to_string(round), together);
    go.set_value();
    ASSERT_EQ(fromA.wait_for(kBound), std::future_status::ready) << "round " << round;
    ASSERT_EQ(fromB.wait_for(kBound), std::future_status::ready) << "round " << round;
    EXPECT_EQ(fromA.get(), std::pair(Outcome::Ran, "seen a" + std::to_string(round)));
    EXPECT_EQ(fromB.get(), std::pair(Outcome::Ran, "seen b" + std::to_string(round)));
  }
  const auto events = pcs.log.events();
  // Five rounds of two conversations log 20 events. Run in turn, they form start/end pairs from
  // one PC, compared by the first four characters, such as "PC-A". An overlap would put "PC-A
  // start" next to "PC-B start". Which PC goes first is left open.
  for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
    EXPECT_EQ(events[i].substr(0, 4), events[i + 1].substr(0, 4)) << "conversations overlapped at " << i;
  }
}

TEST(ConversationFloor, APeerThatDoesNotArbitrateGetsThePlainBehaviour) {
  Pair pcs(/*bArbitrates=*/false);
  ASSERT_TRUE(BothUp(pcs.a, pcs.b));
  EXPECT_FALSE(pcs.a.engine().floor().PeerArbitrates());
  auto fromA = pcs.Converse(pcs.a, "x");
  ASSERT_EQ(fromA.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(fromA.get(), std::pair(Outcome::Ran, std::string("seen x")));
  // B starts after A has finished: with no arbitration, nothing would keep two simultaneous
  // conversations apart.
  auto fromB = pcs.Converse(pcs.b, "y");
  ASSERT_EQ(fromB.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(fromB.get(), std::pair(Outcome::Ran, std::string("seen y")));
}

TEST(ConversationFloor, ALostLinkEndsTheWaitForTheFloor) {
  Pair pcs;
  ASSERT_TRUE(BothUp(pcs.a, pcs.b));
  std::promise<void> bHolds, bMayEnd, bEnded;
  // B occupies the floor until bMayEnd is set. Its task borrows the local promises, so the test
  // must wait for bEnded before they go out of scope.
  pcs.b.ui().Post([&] {
    pcs.b.engine().floor().RunLocal([&] {
      bHolds.set_value();
      // The bound frees B's thread even if the signal does not come.
      bMayEnd.get_future().wait_for(kBound);
    });
    bEnded.set_value();
  });
  ASSERT_EQ(bHolds.get_future().wait_for(kBound), std::future_status::ready);
  auto fromA = pcs.Converse(pcs.a, "x");
  // The link may be cut only once A is counted as waiting; cut earlier, the test could pass
  // without a wait having been interrupted.
  ASSERT_TRUE(Eventually([&] { return pcs.a.engine().floor().ThreadsWaiting() == 1; })) << "A waits its turn";
  cablelib::PlugIn(pcs.b.machine(), pcs.cable.End());  // B's end is pulled out
  ASSERT_EQ(fromA.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(fromA.get().first, Outcome::LinkLost);
  bMayEnd.set_value();
  // B hands the floor back while pumping its messages: the PCs may be taken down only after that.
  EXPECT_EQ(bEnded.get_future().wait_for(kBound), std::future_status::ready);
}

TEST(ConversationFloor, AConversationAskedForInsideAnotherIsDeferredNotNested) {
  Pair pcs;
  ASSERT_TRUE(BothUp(pcs.a, pcs.b));
  std::vector<std::string> order;
  // Everything here runs on A's user-interface thread, so order needs no lock.
  pcs.a.ui().Run([&] {
    auto& floor = pcs.a.engine().floor();
    floor.RunLocal([&] {
      order.push_back("outer start");
      // A nested request returns Deferred at once and its body is kept for later. Waiting instead
      // would block the thread that has to finish the outer conversation.
      const auto local = floor.RunLocal([&] { order.push_back("local"); });
      const auto served = floor.RunServed([&] { order.push_back("served"); });
      order.push_back(local == Outcome::Deferred && served == Outcome::Deferred ? "both deferred" : "nested");
      order.push_back("outer end");
    });
  });
  // The deferred bodies run after the outer one has ended, in the order they were asked for, with
  // local and served requests treated alike.
  EXPECT_EQ(order, (std::vector<std::string>{"outer start", "both deferred", "outer end", "local", "served"}));
}

}  // namespace
}  // namespace norvalis
