// The seven calls act for the calling thread's machine and put records on the cable byte for byte.
#include <gtest/gtest.h>

#include <thread>

#include "cablelib/cablelib.h"
#include "cablelib/memory_cable.h"
#include "win32/machine.h"

namespace cablelib {
namespace {

// Two machines, each with one end of the same in-memory cable. The test's own thread plays both in
// turn, so a write has to come before the read that takes its bytes.
class CableCalls : public ::testing::Test {
 protected:
  CableCalls() {
    PlugIn(pcA_, cable_->End(0));
    PlugIn(pcB_, cable_->End(1));
  }
  // Makes the machine current for the length of the body, so the cable calls inside act on that
  // machine's end.
  template <class Body>
  auto On(win32::Machine& machine, Body body) {
    win32::MachineScope scope(machine);
    return body();
  }

  std::shared_ptr<MemoryCable> cable_ = MemoryCable::Create();
  static win32::MachineSettings Named(const char* name) {
    win32::MachineSettings settings;
    settings.name = name;
    return settings;
  }

  win32::Machine pcA_{Named("A")};
  win32::Machine pcB_{Named("B")};
};

TEST_F(CableCalls, RecordsCrossBetweenTheMachinesEndsInTheirWireForm) {
  ASSERT_TRUE(On(pcA_, [] { return CableCreateHandle(); }));
  ASSERT_TRUE(On(pcB_, [] { return CableCreateHandle(); }));
  TControlRecord record;
  record.Code = 0x51;
  record.Padding[1] = 0x7F;  // never reaches the wire
  record.Value = 1000;
  ASSERT_TRUE(On(pcA_, [&] { return ControlWrite0(record); }));
  record.Code = 0xFB;
  record.Value = -2;
  ASSERT_TRUE(On(pcA_, [&] { return ControlWrite2(record); }));

  // The value goes low byte first: 1000 is 0x3E8 and gives E8 03 00 00, and -2 gives FE FF FF FF.
  // Both write calls land on the one control stream, in call order.
  EXPECT_EQ(cable_->Tapped(0, Stream::Control),
            (std::vector<std::uint8_t>{0x51, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xFB, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  TControlRecord got;
  ASSERT_TRUE(On(pcB_, [&] { return ControlRead1(&got); }));
  EXPECT_EQ(got.Code, 0x51);
  EXPECT_EQ(got.Value, 1000);
  ASSERT_TRUE(On(pcB_, [&] { return ControlRead1(&got); }));
  EXPECT_EQ(got.Value, -2);
}

TEST_F(CableCalls, BulkCallsMoveWholeCountsAndRefuseBadArguments) {
  ASSERT_TRUE(On(pcA_, [] { return CableCreateHandle(); }));
  ASSERT_TRUE(On(pcB_, [] { return CableCreateHandle(); }));
  // Eight bytes, of which only the first two are not zero, so the buffer later reads as the string
  // "12".
  const char text[] = "12\0\0\0\0\0\0";
  char buffer[8] = {};
  struct Case {
    int pipe;
    int count;
    const void* data;
    int result;
  };
  // Only the first case puts bytes into a pipe. A null pointer is accepted with a count of 0 and
  // refused with a count of 4.
  const Case writes[] = {{0, 8, text, 8}, {1, 0, nullptr, 0}, {2, 8, text, -1}, {-1, 8, text, -1},
                         {0, -5, text, -1}, {1, 4, nullptr, -1}};
  for (const Case& c : writes) {
    EXPECT_EQ(On(pcA_, [&] { return BulkWrite0(c.pipe, c.count, c.data); }), c.result)
        << "pipe " << c.pipe << " count " << c.count;
  }
  EXPECT_EQ(On(pcB_, [&] { return BulkRead0(3, 8, buffer); }), -1);
  EXPECT_EQ(On(pcB_, [&] { return BulkRead0(0, 8, buffer); }), 8);
  EXPECT_EQ(std::string(buffer), "12");
  EXPECT_FALSE(On(pcB_, [] { return ControlRead1(nullptr); }));
}

TEST_F(CableCalls, CallsWithoutAPeerFailAtOnceAndCloseIsRepeatable) {
  ASSERT_TRUE(On(pcA_, [] { return CableCreateHandle(); }));
  TControlRecord ping;
  ping.Code = 251;
  ping.Value = 20;
  EXPECT_FALSE(On(pcA_, [&] { return ControlWrite0(ping); }));
  // The literal's closing zero makes up the fourth byte.
  EXPECT_EQ(On(pcA_, [] { return BulkWrite0(1, 4, "abc"); }), -1);
  On(pcA_, [] { CableCloseHandle(); });
  On(pcA_, [] { CableCloseHandle(); });
  TControlRecord got;
  // The read is tried only after the close, because on an open end without a peer it would wait
  // for one.
  EXPECT_FALSE(On(pcA_, [&] { return ControlRead1(&got); }));
}

}  // namespace
}  // namespace cablelib
