// The cable chip between two machines: packets, short packets ending reads, back-pressure, overrun,
// cancellation, link notifications, class requests, the tap and injected faults.
#include "cable_fixture.h"

namespace kernel::testing {
namespace {

// The outcome of one read as the tests compare it. A pending read can still have bytes: those that
// arrived before it was cancelled.
struct Read {
  ULONG bytes;
  bool pending;  // the read stayed pending (cancelled, its bytes kept)
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << read.bytes << (read.pending ? " pending" : "");
}

class CableChipTest : public CableTest {
 protected:
  // Reads on B with `room` until a read stays pending; every read, and the bytes they brought.
  std::vector<Read> readUntilPending(ULONG room, std::vector<UCHAR>* data = nullptr) {
    std::vector<Read> reads;
    for (;;) {
      auto read = b->read(room);
      // Relies on a read that can be served being finished by the time it is returned; one that is
      // not has run out of data and is cancelled to end the loop. Its bytes are collected as well.
      const bool pending = !read->finished();
      if (pending) {
        EXPECT_TRUE(read->cancel());
      }
      EXPECT_EQ(read->wait(), pending ? STATUS_CANCELLED : STATUS_SUCCESS);
      reads.push_back({read->moved(), pending});
      if (data) {
        const auto bytes = read->received();
        data->insert(data->end(), bytes.begin(), bytes.end());
      }
      if (pending) return reads;
    }
  }

  // `count` reads of `bytes`, then the given tail.
  static std::vector<Read> Runs(std::vector<std::pair<int, Read>> runs) {
    // Expands counted runs: {379, 64 bytes} and {1, 37 bytes} become 380 reads, which together
    // bring 379 * 64 + 37 = 24293 bytes.
    std::vector<Read> reads;
    for (const auto& [count, read] : runs) reads.insert(reads.end(), count, read);
    return reads;
  }
};

TEST_F(CableChipTest, WritesArriveAsPacketsAndAShortPacketEndsARead) {
  const Read idle{0, true};
  struct Case {
    ULONG written;
    ULONG room;
    std::vector<Read> reads;
  };
  // A read ends when a packet shorter than 64 bytes arrives or its room is full. In the large
  // room, 65 bytes are 64 + 1 and the short packet ends the read, while 64 or 128 bytes bring no
  // short packet and the read stays pending with them. In a room of 64 each full packet completes
  // a read, so 65 bytes take two.
  const std::vector<Case> cases{
      {1, 24296, {{1, false}, idle}},          {63, 24296, {{63, false}, idle}},
      {64, 24296, {{64, true}}},               {65, 24296, {{65, false}, idle}},
      {128, 24296, {{128, true}}},             {24293, 24296, {{24293, false}, idle}},
      {1, 64, {{1, false}, idle}},             {63, 64, {{63, false}, idle}},
      {64, 64, {{64, false}, idle}},           {65, 64, {{64, false}, {1, false}, idle}},
      {128, 64, {{64, false}, {64, false}, idle}},
      {24293, 64, Runs({{379, {64, false}}, {1, {37, false}}, {1, idle}})},
  };
  for (const auto& c : cases) {
    // The seed follows the size, so bytes left over from another case would show up as a mismatch.
    const auto written = Bytes(c.written, static_cast<UCHAR>(c.written));
    auto write = a->write(written);
    std::vector<UCHAR> received;
    EXPECT_EQ(readUntilPending(c.room, &received), c.reads) << c.written << " bytes, room " << c.room;
    // Waited for only after the reading, since a write larger than the peer's FIFO cannot finish
    // until B drains it.
    EXPECT_EQ(write->wait(), STATUS_SUCCESS);
    EXPECT_EQ(write->moved(), c.written);
    EXPECT_EQ(received, written);
  }
}

TEST_F(CableChipTest, WriteEndingOnAPacketBoundaryMergesWithTheNextOne) {
  // 128 bytes are two full packets, which do not end a read. The next write is 64 + 36, and its
  // short packet ends one read of 128 + 100 = 228 bytes.
  a->write(Bytes(128))->wait();
  a->write(Bytes(100))->wait();
  EXPECT_EQ(readUntilPending(24296), (std::vector<Read>{{228, false}, {0, true}}));
}

TEST_F(CableChipTest, WriteWaitsWhileThePeerCannotTakeItsPackets) {
  const ULONG fifoBytes = CableChip::kFifoPackets * CableChip::kPacketSize;
  struct Case {
    const char* blocked;
    std::function<void()> block;
    std::function<void()> release;
  };
  // Each case pairs a way to block B with the way to undo it. In the first, a write that exactly
  // fills the FIFO still succeeds, and only the byte written after it has to wait.
  const std::vector<Case> cases{
      {"full", [&] { EXPECT_EQ(a->write(Bytes(fifoBytes))->wait(), STATUS_SUCCESS); },
       [&] {
         auto read = b->read(fifoBytes);
         EXPECT_EQ(read->wait(), STATUS_SUCCESS);
         EXPECT_EQ(read->moved(), fifoBytes);
       }},
      {"paused", [&] { chip.end(1).pauseReading(true); }, [&] { chip.end(1).pauseReading(false); }},
      {"asleep",
       [&] {
         win32::MachineScope scope(pcB.machine());
         pnp::SuspendMachine();
       },
       [&] {
         win32::MachineScope scope(pcB.machine());
         pnp::ResumeMachine();
       }},
      {"unplugged", [&] { chip.end(1).unplug(); }, [&] { replugB(); }},
  };
  for (const auto& c : cases) {
    c.block();
    auto write = a->write(Bytes(1));
    EXPECT_FALSE(write->finished()) << c.blocked;
    c.release();
    EXPECT_EQ(write->wait(), STATUS_SUCCESS) << c.blocked;
    // Reading until pending also empties the FIFO, so the next case starts clean.
    EXPECT_EQ(readUntilPending(64).front(), (Read{1, false})) << c.blocked;
  }
}

TEST_F(CableChipTest, PacketLargerThanTheRoomLeftOverrunsTheRead) {
  a->write(Bytes(128))->wait();
  // The first packet takes 64 of the 100 bytes. The second needs 64 but only 36 are left, so the
  // read fails with the 64 bytes it already has.
  auto read = b->read(100);
  EXPECT_EQ(read->wait(), STATUS_DATA_OVERRUN);
  EXPECT_EQ(read->moved(), 64u);
  EXPECT_EQ(chip.end(1).fifoPackets(), 0u) << "the packet that did not fit is gone";
}

TEST_F(CableChipTest, CancelledTransfersKeepWhatTheyMoved) {
  const ULONG fifoBytes = CableChip::kFifoPackets * CableChip::kPacketSize;
  // 100 packets are more than the FIFO takes, so the write stalls partway and there is something
  // to cancel.
  auto write = a->write(Bytes(100 * CableChip::kPacketSize));
  ASSERT_FALSE(write->finished());
  EXPECT_TRUE(write->cancel());
  EXPECT_EQ(write->wait(), STATUS_CANCELLED);
  EXPECT_EQ(write->moved(), fifoBytes) << "the packets the peer's FIFO took in";
  EXPECT_EQ(readUntilPending(24296), (std::vector<Read>{{fifoBytes, true}})) << "no short packet came";
}

TEST_F(CableChipTest, InterruptReadCompletesWhenThePeerAttachesOrDetaches) {
  struct Step {
    std::function<void()> change;
    UCHAR link;
  };
  const std::vector<Step> steps{
      {[] {}, 1},  // B was plugged after A
      {[&] { chip.end(1).unplug(); }, 0},
      {[&] { replugB(); }, 1},
  };
  for (const auto& step : steps) {
    auto read = a->readInterrupt();
    if (step.link == 0) {
      EXPECT_FALSE(read->finished()) << "nothing to report yet";
    }
    step.change();
    EXPECT_EQ(read->wait(), STATUS_SUCCESS);
    // The first of the eight bytes carries the link state, 1 for attached and 0 for detached.
    EXPECT_EQ(read->received(), (std::vector<UCHAR>{step.link, 0, 0, 0, 0, 0, 0, 0}));
  }
  // Each change is reported once, so with all of them consumed a further read stays pending.
  auto idle = a->readInterrupt();
  EXPECT_FALSE(idle->finished());
}

TEST_F(CableChipTest, ClassRequestsAreLoggedAndLinkUpCanFailOrBeHeld) {
  for (auto [request, value] : {std::pair<UCHAR, USHORT>{0xF0, 0}, {0xF9, 0x00FF}, {0xFA, 10}})
    EXPECT_EQ(a->classRequest(request, value)->wait(), STATUS_SUCCESS);
  EXPECT_EQ(chip.end(0).classRequests(),
            (std::vector<usb::SetupPacket>{{0x21, 0xF0, 0, 0, 0}, {0x21, 0xF9, 0x00FF, 0, 0}, {0x21, 0xFA, 10, 0, 0}}));
  EXPECT_TRUE(chip.end(1).classRequests().empty());

  chip.end(0).setLinkUp(CableEnd::LinkUpAnswer::Fail);
  EXPECT_EQ(a->classRequest(0xF0, 0)->wait(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(a->classRequest(0xF9, 0xFF)->wait(), STATUS_SUCCESS) << "only link-up fails";
  chip.end(0).setLinkUp(CableEnd::LinkUpAnswer::Hold);
  // Two requests are held together to show that cancelling one leaves the other waiting; it
  // completes once the answer is switched back to Succeed.
  auto held = a->classRequest(0xF0, 0);
  auto cancelled = a->classRequest(0xF0, 0);
  EXPECT_FALSE(held->finished());
  EXPECT_EQ(chip.end(0).outstanding(usb::UrbKind::Control), 2u);
  EXPECT_TRUE(cancelled->cancel());
  EXPECT_EQ(cancelled->wait(), STATUS_CANCELLED);
  chip.end(0).setLinkUp(CableEnd::LinkUpAnswer::Succeed);
  EXPECT_EQ(held->wait(), STATUS_SUCCESS);
}

TEST_F(CableChipTest, TapRecordsEveryWriteWholeWhileSwitchedOn) {
  chip.end(0).setTap(true);
  const auto block = Bytes(24293);
  // The first write is too large for the FIFO and nothing reads until after the tap is checked, so
  // the tap must record a write when it is sent, not when it is delivered. The third write is sent
  // with the tap off and is missing from the record, yet still arrives.
  auto first = a->write(block);
  auto second = a->write(Bytes(5));
  chip.end(0).setTap(false);
  auto third = a->write(Bytes(7));
  EXPECT_EQ(chip.end(0).tapped(), (std::vector<std::vector<UCHAR>>{block, Bytes(5)}));
  EXPECT_EQ(readUntilPending(24296), (std::vector<Read>{{24293, false}, {5, false}, {7, false}, {0, true}}));
  for (auto* write : {first.get(), second.get(), third.get()}) EXPECT_EQ(write->wait(), STATUS_SUCCESS);
}

TEST_F(CableChipTest, InjectedFaultsFailStallAndFeedTheEnd) {
  chip.end(0).failNext(usb::UrbKind::BulkOut, STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(a->write(Bytes(1))->wait(), STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(a->write(Bytes(2))->wait(), STATUS_SUCCESS) << "only the next one";
  // The first read brings 2 bytes, which shows that the failed one-byte write delivered nothing.
  EXPECT_EQ(readUntilPending(64).front(), (Read{2, false}));

  auto pending = b->read(64);
  // A stall fails the read already pending as well as new ones, until it is switched off again
  // below.
  chip.end(1).stall(CableChip::kBulkIn);
  EXPECT_EQ(pending->wait(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(pending->urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
  EXPECT_EQ(b->read(64)->wait(), STATUS_UNSUCCESSFUL);
  chip.end(1).stall(CableChip::kBulkIn, false);

  // Injected bytes reach B's reader without any write from A.
  chip.end(1).inject({1, 2, 3});
  auto fed = b->read(64);
  EXPECT_EQ(fed->wait(), STATUS_SUCCESS);
  EXPECT_EQ(fed->received(), (std::vector<UCHAR>{1, 2, 3}));
}

}  // namespace
}  // namespace kernel::testing
