// Two engines on two machines find each other over the socket cable and run the start-up
// handshake, in which the PC with the smaller clock value fills its remote pane first.
#include <gtest/gtest.h>

#include "cablelib/memory_cable.h"
#include "engine_rig.h"

namespace norvalis {
namespace {

using namespace testing;

const std::vector<int> kUp = {noteCableOpen, notePingAnswered, noteHandshakeStarts, noteRemoteReady,
                              noteStatusCleared};

// Taking the smaller of the two sizes keeps resize from padding a short list with zeros, which
// would look like notes. Notes after the first `count`, such as those of later pings, are cut off.
std::vector<int> FirstNotes(const TestPc& pc, std::size_t count) {
  auto notes = pc.notes();
  notes.resize(std::min(notes.size(), count));
  return notes;
}

struct Clocks {
  std::uint32_t a;
  std::uint32_t b;
  const char* first;  // the PC that fills its remote pane first, or null when either may
};

class Handshake : public ::testing::TestWithParam<Clocks> {};

TEST_P(Handshake, BothPcsComeUpAndTheSmallerClockFillsFirst) {
  SocketCable cable;
  // One log serves both PCs, so positions in it give the order of events across the two machines.
  EventLog log;
  TestPc a("PC-A", cable.End(), WithClock(GetParam().a), &log);
  TestPc b("PC-B", cable.End(), WithClock(GetParam().b), &log);
  ASSERT_TRUE(BothUp(a, b));
  EXPECT_EQ(FirstNotes(a, kUp.size()), kUp);
  EXPECT_EQ(FirstNotes(b, kUp.size()), kUp);
  EXPECT_TRUE(a.engine().LinkUp);
  EXPECT_TRUE(b.engine().LinkUp);
  // In the equal case both start from 1000, so this holds only if at least one PC has ended up
  // with another value.
  EXPECT_NE(a.engine().LocalClock, b.engine().LocalClock);
  if (const char* first = GetParam().first) {
    const std::string second = std::string(first) == "PC-A" ? "PC-B" : "PC-A";
    // Comparing the end of one fill with the start of the other shows that the two do not overlap,
    // which is stronger than comparing the two starts.
    EXPECT_LT(log.IndexOf(std::string(first) + " fill end"), log.IndexOf(second + " fill start"));
  }
  EXPECT_TRUE(a.reporter().reports().empty());
  EXPECT_TRUE(b.reporter().reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Clocks, Handshake,
                         ::testing::Values(Clocks{1000, 2000, "PC-A"}, Clocks{2000, 1000, "PC-B"},
                                           Clocks{1000, 1000, nullptr}),
                         [](const auto& info) {
                           // Dropping the first three characters turns "PC-A" into "A", which
                           // gives the test name "AFirst".
                           return info.param.first ? std::string(info.param.first).substr(3) + "First"
                                                   : std::string("EqualClocks");
                         });

TEST(HandshakeRecords, EachPcSendsPingHelloClockAndRefreshByteForByte) {
  auto cable = cablelib::MemoryCable::Create();
  TestPc a("PC-A", cable->End(0), WithClock(1000));
  TestPc b("PC-B", cable->End(1), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  // Side 0 is PC-A with clock 1000 and side 1 is PC-B with 2000, so each must announce its own
  // clock value.
  for (const auto& [side, clock] : {std::pair{0, 1000}, std::pair{1, 2000}}) {
    const auto records = cable->TappedRecords(side);
    ASSERT_GE(records.size(), 4u);
    const std::vector<std::pair<int, int>> expected = {
        {ccPing, 20}, {ccFloorHello, 0}, {ccClockValue, clock}, {ccRefreshDone, 0}};
    // Just the first four records are compared, since more of them, such as further pings, may
    // follow by the time the tap is read.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(records[i].Code, expected[i].first) << "side " << side << " record " << i;
      EXPECT_EQ(records[i].Value, expected[i].second) << "side " << side << " record " << i;
    }
  }
  // A control record takes eight bytes, so the third one, the clock value, fills bytes 16 to 23.
  // The code comes first, and the value stands in the last four bytes, lowest byte first: 1000 is
  // 0x3E8, hence E8 03 00 00.
  const std::vector<std::uint8_t> clockRecord = {0x51, 0, 0, 0, 0xE8, 0x03, 0, 0};
  const auto bytes = cable->Tapped(0, cablelib::Stream::Control);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 24), clockRecord);
}

}  // namespace
}  // namespace norvalis
