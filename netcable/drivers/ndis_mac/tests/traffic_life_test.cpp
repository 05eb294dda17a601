// The adapter's and the cable's life while frames flow: halt and initialise again, suspend and resume
// in every order of USB stacks and adapters, and unplugging a cable.
#include <atomic>
#include <thread>

#include "cable_pcs_fixture.h"
#include "kernel/pnp.h"
#include "test_cable.h"
#include "testing/eventually.h"
#include "win32/threads.h"

namespace netbulk::testing {
namespace {

// Sends frames from `from` to `to` on a thread of its own until stopped.
class Traffic {
 public:
  Traffic(Pc& from, Pc& to)
      : thread_(win32::StartThread([this, &from, &to] {
          // The new thread starts without a machine of its own, so it enters the sender's before
          // using that PC's probe.
          win32::MachineScope scope(from.machine());
          for (UCHAR seed = 0; !stop_; ++seed) {
            // A refused send is counted as well, after a short pause. The suspend test needs this:
            // the count must go on rising while the other PC sleeps.
            if (from.probe->send(Frame(to.address, from.address, 590, seed)) != NDIS_STATUS_PENDING)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++sent_;
            std::this_thread::yield();
          }
        })) {}
  ~Traffic() { stop(); }
  // Frames offered so far.
  unsigned sent() const { return sent_; }
  // May be called more than once: the tests call it early and the destructor calls it again, when
  // the thread is no longer joinable.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> sent_{0};
  // Declared last because members are initialised in this order: the thread starts at once and
  // reads stop_ and sent_, which must exist by then.
  std::thread thread_;
};

class TrafficLifeTest : public TwoPcsFixture {
 protected:
  void SetUp() override {
    TwoPcsFixture::SetUp();
    link();
  }
};

TEST_F(TrafficLifeTest, HaltWithTrafficLeavesNothingAndTheNextInitialisationLinksUp) {
  Traffic toB(*a, *b);
  Traffic toA(*b, *a);
  // Makes sure frames are really flowing before the halt, or the test could pass on an idle cable.
  ASSERT_TRUE(b->probe->waitFrames(3));
  {
    win32::MachineScope scope(b->machine());
    // A goes on sending throughout this halt, so the adapter is taken down with reads and sends
    // under way. Its context and its pool blocks must be gone when halt returns.
    b->adapter->halt();
    EXPECT_EQ(Context(*b), nullptr);
    EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u);
    EXPECT_EQ(nvkusb::testing::QueuedCables(), std::vector<CableDevice>{kernel::FindDevice("\\Device\\nvkusb0")})
        << "the cable waits for the next initialisation";
  }
  {
    win32::MachineScope scope(a->machine());
    a->adapter->halt();  // with packets in flight: each is completed (the edge checks)
    EXPECT_EQ(kernel::LivePoolBlocks(kAdapterTag), 0u);
  }
  toB.stop();
  toA.stop();
  // Taken after both adapters are down, so a larger number later can only come from the new link
  // and not from the first one.
  const std::size_t connects = a->probe->statuses().size();
  for (Pc* pc : {b, a}) {
    win32::MachineScope scope(pc->machine());
    ASSERT_EQ(pc->adapter->initialize(), NDIS_STATUS_SUCCESS);
  }
  ASSERT_TRUE(a->probe->waitUntil([&](const NdisProbe& probe) { return probe.statuses().size() > connects; }));
  EXPECT_TRUE(FramesFlow(*a, *b));
  EXPECT_TRUE(FramesFlow(*b, *a));
}

TEST_F(TrafficLifeTest, SuspendAndResumeInEveryOrderThenFramesFlow) {
  using kernel::pnp::PowerOrder;
  const PowerOrder orders[] = {PowerOrder::StacksFirst, PowerOrder::AdaptersFirst};
  for (PowerOrder down : orders) {
    for (PowerOrder up : orders) {
      // The trace names the pair in use, down then up, as the four combinations share the same
      // checks.
      SCOPED_TRACE(std::to_string(int(down)) + "/" + std::to_string(int(up)));
      {
        Traffic toB(*a, *b);
        win32::MachineScope scope(b->machine());
        kernel::pnp::SuspendMachine(down);
        const unsigned before = toB.sent();
        // Twenty more frames offered after the suspend show that A's sender is not stuck on a peer
        // that no longer answers.
        ASSERT_TRUE(suite::Eventually([&] { return toB.sent() >= before + 20; })) << "traffic meets the sleeping PC";
        kernel::pnp::ResumeMachine(up);
      }
      // The traffic object has ended with its block, so these frames are checked on a cable with
      // no other sender.
      EXPECT_TRUE(FramesFlow(*a, *b));
      EXPECT_TRUE(FramesFlow(*b, *a));
    }
  }
}

TEST_F(TrafficLifeTest, UnplugDuringTrafficThenPlugAgain) {
  {
    Traffic toB(*a, *b);
    Traffic toA(*b, *a);
    ASSERT_TRUE(b->probe->waitFrames(3));
    chip->end(1).unplug();
    // Checked without waiting: unplug returns only after the unit is gone, even with traffic in
    // both directions.
    EXPECT_EQ(Units(*b), 0u) << "the unit has gone with its cable";
    // Plugged in while both senders still run, so the new link has to come up under load.
    ASSERT_TRUE(chip->end(1).plug(b->machine()));
  }
  EXPECT_TRUE(FramesFlow(*a, *b));
  EXPECT_TRUE(FramesFlow(*b, *a));
}

}  // namespace
}  // namespace netbulk::testing
