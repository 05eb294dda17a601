// The cable contract, run on the socket cable and on the in-memory pair alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "cable_rig.h"

namespace cablelib {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 256 is seed + 1, not
// seed, so a shifted or swapped block shows up in a comparison.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// Runs each test once for every cable kind, with a new rig and two unopened ends each time.
class CableContract : public ::testing::TestWithParam<CableKind> {
 protected:
  void SetUp() override {
    rig_ = GetParam().make();
    a_ = rig_->end(0);
    b_ = rig_->end(1);
  }
  // Closes both ends whatever the test left open, which relies on a second close doing nothing.
  void TearDown() override {
    a_->Close();
    b_->Close();
  }

  std::unique_ptr<CableRig> rig_;
  std::shared_ptr<CableEnd> a_, b_;
};

TEST_P(CableContract, OpenWithoutPeerSucceedsAndWritesFailAtOnce) {
  ASSERT_TRUE(a_->Open());
  const Bytes record(8, 1);
  EXPECT_FALSE(a_->Write(Stream::Control, record));
  EXPECT_FALSE(a_->Write(Stream::Pipe0, record));
  EXPECT_FALSE(a_->Write(Stream::Pipe1, record));
}

TEST_P(CableContract, EachStreamKeepsItsOrderWhateverThePieceSizes) {
  OpenAndPair(*a_, *b_);
  struct Plan {
    Stream stream;
    std::vector<std::size_t> writes;
    std::vector<std::size_t> reads;
  };
  // Reads cut the stream at other places than the writes do, yet the totals must agree or the last
  // read would block: 32 bytes on control, 70309 on pipe 0 and 165539 on pipe 1.
  const std::vector<Plan> plans = {
      {Stream::Control, {8, 8, 8, 8}, {16, 8, 8}},
      {Stream::Pipe0, {8, 1, 300, 70000}, {5, 4, 70300}},
      {Stream::Pipe1, {65536, 3, 100000}, {1, 165537, 1}},
  };
  for (const Plan& plan : plans) {
    const std::size_t total = std::accumulate(plan.writes.begin(), plan.writes.end(), std::size_t{0});
    const Bytes sent = Pattern(total, static_cast<std::uint8_t>(plan.stream));
    // Runs alongside the reads, since a stream may buffer less than the total and a write then
    // blocks until the reader makes room.
    auto writer = Bounded([&] {
      std::size_t at = 0;
      for (std::size_t size : plan.writes) {
        if (!a_->Write(plan.stream, std::span(sent).subspan(at, size))) return false;
        at += size;
      }
      return true;
    });
    Bytes received;
    for (std::size_t size : plan.reads) {
      Bytes piece(size);
      ASSERT_TRUE(b_->Read(plan.stream, piece));
      received.insert(received.end(), piece.begin(), piece.end());
    }
    ASSERT_TRUE(Finished(writer));
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(received, sent) << "stream " << static_cast<int>(plan.stream);
  }
}

TEST_P(CableContract, FullPipeOneHoldsUpNoOtherStream) {
  OpenAndPair(*a_, *b_);
  const Bytes bulk = Pattern(16 << 20, 9);  // far beyond what any stream buffers
  auto filler = Bounded([&] { return a_->Write(Stream::Pipe1, bulk); });
  ASSERT_TRUE(suite::Eventually([&] { return a_->CallsWaiting() == 1; })) << "pipe 1 is full";
  // Waits on pipe 0 while the control record crosses, so an idle reader is shown not to hold up
  // control either.
  auto pipeZeroReader = Bounded([&] {
    Bytes frame(8);
    return b_->Read(Stream::Pipe0, frame) && frame == Bytes(8, 0x30);
  });

  const Bytes record = {0x51, 0, 0, 0, 0xE8, 0x03, 0, 0};
  auto controlWriter = Bounded([&] { return a_->Write(Stream::Control, record); });
  ASSERT_TRUE(Finished(controlWriter));
  EXPECT_TRUE(controlWriter.get());
  Bytes got(8);
  auto controlReader = Bounded([&] { return b_->Read(Stream::Control, got); });
  ASSERT_TRUE(Finished(controlReader));
  EXPECT_TRUE(controlReader.get());
  EXPECT_EQ(got, record);

  ASSERT_TRUE(a_->Write(Stream::Pipe0, Bytes(8, 0x30)));
  ASSERT_TRUE(Finished(pipeZeroReader));
  EXPECT_TRUE(pipeZeroReader.get());

  // Draining pipe 1 lets the filler finish, and the comparison shows that the long block lost
  // nothing while the other streams were in use.
  Bytes drained(bulk.size());
  ASSERT_TRUE(b_->Read(Stream::Pipe1, drained));
  ASSERT_TRUE(Finished(filler));
  EXPECT_TRUE(filler.get());
  EXPECT_EQ(drained, bulk);
}

TEST_P(CableContract, ClosingAnEndWakesItsBlockedCalls) {
  OpenAndPair(*a_, *b_);
  auto reader = Bounded([&] {
    Bytes record(8);
    return b_->Read(Stream::Control, record);
  });
  auto writer = Bounded([&] { return b_->Write(Stream::Pipe1, Pattern(16 << 20, 3)); });
  // The two calls are the reader on an empty stream and the writer of 16 MiB that nobody reads;
  // neither can finish before the close.
  ASSERT_TRUE(suite::Eventually([&] { return b_->CallsWaiting() == 2; }));
  b_->Close();
  ASSERT_TRUE(Finished(reader));
  ASSERT_TRUE(Finished(writer));
  EXPECT_FALSE(reader.get());
  EXPECT_FALSE(writer.get());
}

TEST_P(CableContract, PeerLossFailsEveryCallUntilReopenedOnEmptyStreams) {
  OpenAndPair(*a_, *b_);
  ASSERT_TRUE(a_->Write(Stream::Pipe0, Bytes{'o', 'l', 'd'}));
  auto reader = Bounded([&] {
    Bytes frame(100);  // the peer goes away inside this frame
    return b_->Read(Stream::Pipe1, frame);
  });
  // Gives the reader 10 of its 100 bytes, so the loss has to fail a read that is already partly
  // filled.
  ASSERT_TRUE(a_->Write(Stream::Pipe1, Bytes(10, 1)));
  ASSERT_TRUE(suite::Eventually([&] { return b_->CallsWaiting() == 1; }));
  a_->Close();
  ASSERT_TRUE(Finished(reader));
  EXPECT_FALSE(reader.get());

  Bytes three(3);
  // The write runs only if the read returns false, so a false result means that both failed. The
  // read must fail although "old" was written before the loss.
  auto afterLoss = Bounded([&] { return b_->Read(Stream::Pipe0, three) || b_->Write(Stream::Control, Bytes(8)); });
  ASSERT_TRUE(Finished(afterLoss));
  EXPECT_FALSE(afterLoss.get());

  // The lost end is opened again without a close first; the other comes back.
  OpenAndPair(*b_, *a_);
  ASSERT_TRUE(a_->Write(Stream::Pipe0, Bytes{'n', 'e', 'w'}));
  // Getting "new" here proves that the unread "old" was dropped when the ends paired again.
  ASSERT_TRUE(b_->Read(Stream::Pipe0, three));
  EXPECT_EQ(three, (Bytes{'n', 'e', 'w'}));
}

TEST_P(CableContract, AThirdEndIsRefusedUntilOneLeaves) {
  auto third = rig_->end(2);
  OpenAndPair(*a_, *b_);
  EXPECT_FALSE(third->Open());
  a_->Close();
  // The close of a_ also broke the link for b_, so b_ has to open again before it can pair with
  // the third end.
  OpenAndPair(*b_, *third);
  third->Close();
}

TEST_P(CableContract, ClosingTwiceIsHarmless) {
  OpenAndPair(*a_, *b_);
  a_->Close();
  a_->Close();
  b_->Close();
  b_->Close();
  // Pairing again shows that the repeated closes left both places free.
  OpenAndPair(*a_, *b_);
}

// Puts the name of the cable kind into each test's name, so a failure tells which cable broke the
// contract.
INSTANTIATE_TEST_SUITE_P(Cables, CableContract, ::testing::ValuesIn(CableKinds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cablelib
