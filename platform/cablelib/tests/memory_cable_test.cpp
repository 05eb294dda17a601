// The in-memory pair's own tools: injected failures, a held stream and the tap.
#include <gtest/gtest.h>

#include "cable_rig.h"

namespace cablelib {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cable is declared before the ends because members initialise in declaration order; the
// constructor body then pairs them, leaving one 8-byte hello on each side's Control stream.
class MemoryPair : public ::testing::Test {
 protected:
  MemoryPair() { OpenAndPair(*a, *b); }
  std::shared_ptr<MemoryCable> cable = MemoryCable::Create();
  std::shared_ptr<CableEnd> a = cable->End(0);
  std::shared_ptr<CableEnd> b = cable->End(1);
};

TEST_F(MemoryPair, InjectedFailuresHitOnlyTheTransferTheyName) {
  // Side 0, pipe 1, second transfer from now: the Pipe0 write in between does not advance the
  // count.
  cable->FailBulkTransfer(0, 1, 2);
  EXPECT_TRUE(a->Write(Stream::Pipe1, Bytes(4, 1)));
  EXPECT_TRUE(a->Write(Stream::Pipe0, Bytes(4, 2))) << "another pipe";
  EXPECT_FALSE(a->Write(Stream::Pipe1, Bytes(4, 3))) << "the second transfer on pipe 1";
  EXPECT_TRUE(a->Write(Stream::Pipe1, Bytes(4, 4)));

  // Matched on the record's first byte and spent after one hit, so 0x51 passes and the second 0x52
  // does too.
  cable->FailNextControlWrite(0, 0x52);
  EXPECT_TRUE(a->Write(Stream::Control, Bytes{0x51, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(a->Write(Stream::Control, Bytes{0x52, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(a->Write(Stream::Control, Bytes{0x52, 0, 0, 0, 1, 0, 0, 0}));

  EXPECT_EQ(cable->Tapped(0, Stream::Pipe1), (Bytes{1, 1, 1, 1, 4, 4, 4, 4})) << "nothing of the failed write";
  const auto records = cable->TappedRecords(0);
  ASSERT_EQ(records.size(), 3u);  // the hello of the pairing, then the two that went through
  // Byte 4 is all that differs between the two 0x52 records, so a 1 here proves the refused one
  // left no trace.
  EXPECT_EQ(records[2].Value, 1);
  EXPECT_TRUE(cable->Linked()) << "a failed transfer is no lost link";
}

TEST_F(MemoryPair, AHeldStreamDeliversNothingUntilReleasedWhileTheOthersFlow) {
  cable->HoldStream(0, Stream::Pipe0, true);
  ASSERT_TRUE(a->Write(Stream::Pipe0, Bytes{'h', 'e', 'l', 'd'}));
  // Declared before the future, whose destructor waits for the reader thread, so the buffer
  // outlives the read.
  Bytes held(4);
  auto reader = Bounded([&] { return b->Read(Stream::Pipe0, held); });
  // Without this wait the release could come before the read had blocked.
  ASSERT_TRUE(suite::Eventually([&] { return cable->CallsWaiting(1) == 1; })) << "the reader waits";
  ASSERT_TRUE(a->Write(Stream::Pipe1, Bytes{7}));
  Bytes other(1);
  EXPECT_TRUE(b->Read(Stream::Pipe1, other));
  cable->HoldStream(0, Stream::Pipe0, false);
  ASSERT_TRUE(Finished(reader));
  EXPECT_TRUE(reader.get());
  EXPECT_EQ(held, (Bytes{'h', 'e', 'l', 'd'}));
}

}  // namespace
}  // namespace cablelib
