// Power broadcasts: what each listener of a machine is sent on suspend and resume, and how a
// refusal stops a suspend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "testing/eventually.h"
#include "testing/temp_machine.h"
#include "win32/power.h"

namespace {

// Records broadcasts as event and data pairs, so that what a listener heard can be compared as a
// whole, in order. The tests attach listeners to a temporary machine, raise a suspend, a resume or
// another broadcast, and check the calls made and the answers collected. A second machine shows
// that a broadcast stays on its own machine. The last two tests cover the lifetime of a listener,
// which may end during a broadcast or while its handler runs on another thread.
struct Received {
  WPARAM event;
  LPARAM data;
  bool operator==(const Received&) const = default;
};

// A listener that records what it is sent and answers suspend queries with `queryAnswer`.
struct RecordingListener {
  // The handler keeps `this`, so a recorder must stay where it was built while it listens.
  RecordingListener(win32::Machine& machine, LRESULT queryAnswer)
      : listener(machine, [this, queryAnswer](WPARAM event, LPARAM data) -> LRESULT {
          received.push_back({event, data});
          return event == PBT_APMQUERYSUSPEND ? queryAnswer : TRUE;
        }) {}
  // Declared before the listener, so the list exists before the first call can arrive and outlives
  // the last one.
  std::vector<Received> received;
  win32::PowerBroadcastListener listener;
};

class PowerTest : public ::testing::Test {
 protected:
  suite::TempMachine pc{"POWER"};
  suite::TempMachine other{"OTHER"};
};

TEST_F(PowerTest, ASuspendRequestReachesEveryListenerAndARefusalStopsIt) {
  struct Case {
    LRESULT first, second;
    bool refusable;
    bool suspended;
    std::vector<Received> eachReceives;
  };
  // The flag tells listeners that they may refuse; without it the query carries 0, as in
  // `forcedQuery`.
  const Received query{PBT_APMQUERYSUSPEND, PBTF_APMUIALLOWED};
  const Received forcedQuery{PBT_APMQUERYSUSPEND, 0};
  const Received failed{PBT_APMQUERYSUSPENDFAILED, 0};
  const Received suspend{PBT_APMSUSPEND, 0};
  // A refusal does not cut the round short: when the first listener denies, the second still gets
  // the query, and both then hear that the suspend failed.
  const Case cases[] = {
      {TRUE, TRUE, true, true, {query, suspend}},
      {TRUE, BROADCAST_QUERY_DENY, true, false, {query, failed}},
      {BROADCAST_QUERY_DENY, TRUE, true, false, {query, failed}},
      // A query the listeners may not refuse: their answer changes nothing.
      {BROADCAST_QUERY_DENY, BROADCAST_QUERY_DENY, false, true, {forcedQuery, suspend}},
  };
  for (const Case& c : cases) {
    // Built anew for every row, so earlier rows leave neither listeners nor records behind.
    RecordingListener first(pc.machine(), c.first), second(pc.machine(), c.second);
    RecordingListener elsewhere(other.machine(), TRUE);

    EXPECT_EQ(win32::RequestSuspend(pc.machine(), c.refusable), c.suspended);

    EXPECT_EQ(first.received, c.eachReceives);
    EXPECT_EQ(second.received, c.eachReceives);
    EXPECT_TRUE(elsewhere.received.empty());
  }
}

TEST_F(PowerTest, ResumeAndAnyOtherBroadcastGoToTheListenersInTheOrderTheyBeganListening) {
  std::vector<int> order;
  win32::PowerBroadcastListener one(pc.machine(), [&](WPARAM, LPARAM) -> LRESULT {
    order.push_back(1);
    return 11;
  });
  win32::PowerBroadcastListener two(pc.machine(), [&](WPARAM, LPARAM) -> LRESULT {
    order.push_back(2);
    return 22;
  });

  win32::ResumeFromSuspend(pc.machine());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Answers come back in listening order, one for each listener, so a caller can match them up.
  EXPECT_EQ(win32::SendPowerBroadcast(pc.machine(), PBT_APMOEMEVENT, 0x55), (std::vector<LRESULT>{11, 22}));
}

TEST_F(PowerTest, AnEndedListenerHearsNothingMoreEvenWhenItEndsDuringABroadcast) {
  int firstCalls = 0, secondCalls = 0;
  std::unique_ptr<win32::PowerBroadcastListener> second;
  auto first = std::make_unique<win32::PowerBroadcastListener>(pc.machine(), [&](WPARAM, LPARAM) -> LRESULT {
    ++firstCalls;
    second.reset();  // a handler closes another window, and its own
    return TRUE;
  });
  second = std::make_unique<win32::PowerBroadcastListener>(pc.machine(), [&](WPARAM, LPARAM) -> LRESULT {
    ++secondCalls;
    return TRUE;
  });

  // `second` was registered when the broadcast began, but it ended before its turn, so it is
  // skipped and leaves no answer.
  EXPECT_EQ(win32::SendPowerBroadcast(pc.machine(), PBT_APMRESUMESUSPEND).size(), 1u);
  first.reset();
  EXPECT_TRUE(win32::SendPowerBroadcast(pc.machine(), PBT_APMRESUMESUSPEND).empty());
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
}

TEST_F(PowerTest, EndingAListenerWaitsForItsCallOnAnotherThread) {
  // The flags hold the handler in its call until the test lets go, which makes the overlap of call
  // and end certain rather than a matter of timing.
  std::atomic<bool> inCall{false}, mayReturn{false}, returned{false}, ended{false};
  auto listener = std::make_unique<win32::PowerBroadcastListener>(pc.machine(), [&](WPARAM, LPARAM) -> LRESULT {
    inCall = true;
    while (!mayReturn) std::this_thread::yield();
    returned = true;
    return TRUE;
  });
  std::thread raiser([&] { win32::ResumeFromSuspend(pc.machine()); });
  while (!inCall) std::this_thread::yield();

  std::thread ender([&] {
    listener.reset();
    ended = true;
  });
  // Past that point the end only waits for the call, which cannot return yet.
  ASSERT_TRUE(suite::Eventually([&] { return win32::PowerListenerCount(pc.machine()) == 0; }));
  // The listener is off the list, yet `reset()` has not come back, because the handler still uses
  // what it captured.
  EXPECT_FALSE(ended);
  mayReturn = true;
  ender.join();
  // Checked after joining the thread that ended the listener: once `reset()` is done, the handler
  // must have finished.
  EXPECT_TRUE(returned);
  raiser.join();
}

}  // namespace
