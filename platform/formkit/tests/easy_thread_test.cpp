/*
 * Runs a handler on a worker thread and checks starting, stopping, joining and what becomes of an
 * exception. Start needs a handler and no run in progress. Stop only asks the handler to end, and
 * Join waits up to a limit and says whether the run is over.
 */
#include "formkit/easy_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "testing/temp_machine.h"
#include "win32/machine.h"
#include "win32/sync.h"

namespace formkit {
namespace {

class EasyThreadTest : public suite::MachineTest {
 protected:
  EasyThread thread;
};

TEST_F(EasyThreadTest, ExecRunsOnceOnItsOwnThreadOnTheStartersMachine) {
  // The promise carries the worker's values across threads; a second run would throw when setting
  // it again.
  std::promise<std::pair<std::thread::id, win32::Machine*>> seen;
  std::atomic<int> runs{0};
  thread.setOnExecute([&](EasyThread&) {
    ++runs;
    seen.set_value({std::this_thread::get_id(), &win32::Machine::current()});
  });
  ASSERT_TRUE(thread.Start());
  const auto [id, machine] = seen.get_future().get();
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(machine, &pc.machine());
  ASSERT_TRUE(thread.Join(10'000));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(thread.EscapedError());
}

TEST_F(EasyThreadTest, StartIsRefusedWithoutExecAndWhileRunning) {
  EXPECT_FALSE(thread.Start());
  thread.setOnExecute([](EasyThread& self) {
    while (!self.Terminated()) Sleep(1);
  });
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());
  // A timed-out Join returns false and leaves the thread running, so it can be joined again after
  // Stop.
  EXPECT_FALSE(thread.Join(20)) << "the thread runs until stopped";
  thread.Stop();
  EXPECT_TRUE(thread.Join(100'000));
  EXPECT_FALSE(thread.Running());
}

TEST_F(EasyThreadTest, AnEscapedExceptionEndsTheRunQuietlyAndTheThreadStartsAgain) {
  std::atomic<int> runs{0};
  thread.setOnExecute([&](EasyThread&) {
    if (++runs == 1) throw std::runtime_error("conversion error");
  });
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.Join(100'000));
  EXPECT_EQ(thread.EscapedError(), "conversion error");
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.Join(100'000));
  EXPECT_EQ(runs, 2);
  // The new run cleared the error text kept from the first one.
  EXPECT_FALSE(thread.EscapedError());
}

}  // namespace
}  // namespace formkit
