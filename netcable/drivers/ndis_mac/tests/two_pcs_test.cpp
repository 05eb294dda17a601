// Two PCs joined by a cable, with the real drivers and chip: link-up and its LED requests, frames in
// both buffer splits and sizes, the bulk block on the wire, and what a send may be refused for.
#include <algorithm>

#include "cable_pcs_fixture.h"

namespace netbulk::testing {
namespace {

// Only kSetLed values are kept, in the order sent, so a size taken earlier is the index of the
// next LED value to arrive.
std::vector<USHORT> LedValues(const std::vector<kernel::usb::SetupPacket>& requests) {
  std::vector<USHORT> values;
  for (const auto& request : requests)
    if (request.bRequest == kSetLed) values.push_back(request.wValue);
  return values;
}

using TwoPcsTest = TwoPcsFixture;

// Each case makes a new pair of PCs, named after the revision in decimal (0x0200 gives PC-X512),
// and reads the requests logged at the first PC's end of the cable.
TEST_F(TwoPcsTest, LinkUpSendsTheLedRequestsInOrderAndBlinksOnlyWhenAllowed) {
  struct Case {
    USHORT revision;
    USHORT notLinked;  // the LED value before the link is up
    bool blinks;
  };
  const std::vector<Case> cases{
      {0x0200, 10, true}, {0x0101, 10, true}, {0x0100, 6, false}, {0x0001, 6, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.revision);
    Pc& x = addPc("PC-X" + std::to_string(test.revision));
    Pc& y = addPc("PC-Y" + std::to_string(test.revision));
    kernel::CableChip& cable = join(x, y, test.revision);
    ASSERT_TRUE(WaitConnects(x));
    EXPECT_EQ(Units(x), 1u);
    // The second kSetLed is the last of the four requests checked below, so once two LED values
    // are logged the whole sequence is there to index.
    ASSERT_TRUE(x.probe->waitUntil([&](const NdisProbe&) { return LedValues(cable.end(0).classRequests()).size() >= 2; }));
    const auto requests = cable.end(0).classRequests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].bRequest, kInitializeLed);
    EXPECT_EQ(requests[0].wValue, 0x00FF);
    // 0x21 is a host-to-device class request addressed to an interface.
    EXPECT_EQ(requests[0].bmRequestType, 0x21);
    EXPECT_EQ(requests[1].bRequest, kSetLed);
    EXPECT_EQ(requests[1].wValue, test.notLinked);
    EXPECT_EQ(requests[2].bRequest, kLinkUp);
    EXPECT_EQ(requests[3].bRequest, kSetLed);
    EXPECT_EQ(requests[3].wValue, 2);

    // Taken before the send, so that values[before] and values[before + 1] are the two halves of
    // the blink: 0, then back to the linked value 2.
    const std::size_t before = LedValues(cable.end(0).classRequests()).size();
    ASSERT_EQ(SendAndComplete(x, Frame(y.address, x.address, 60)), NDIS_STATUS_SUCCESS);
    if (test.blinks) {
      ASSERT_TRUE(x.probe->waitUntil(
          [&](const NdisProbe&) { return LedValues(cable.end(0).classRequests()).size() >= before + 2; }));
      const auto values = LedValues(cable.end(0).classRequests());
      EXPECT_EQ(values[before], 0);
      EXPECT_EQ(values[before + 1], 2);
    } else {
      win32::MachineScope scope(x.machine());
      // The absence of a request gives nothing to wait for, so the test lets two seconds
      // (2,000,000 microseconds) pass and then compares the count.
      NdisMSleep(2'000'000);
      EXPECT_EQ(LedValues(cable.end(0).classRequests()).size(), before) << "no blinking";
    }
  }
}

TEST_F(TwoPcsTest, FramesCrossByteForByteInAnySplitAndCompleteOnce) {
  // This refused send still uses up id 0 at the probe, which is why the completions checked below
  // start at id 1.
  EXPECT_EQ(a->probe->send(Frame(b->address, a->address, 60)), NDIS_STATUS_NO_CABLE) << "no unit yet";
  link();
  b->probe->setReceiveMode(20, {7, 100});  // the rest past 20 bytes comes through NdisTransferData
  struct Case {
    std::size_t size;
    std::vector<UINT> split;
  };
  // 14 bytes is an Ethernet header alone and 1514 the header with a full 1500-byte payload. The
  // splits {1, 13} and {7, 7, 7} put cuts inside the header and exactly at its end.
  const std::vector<Case> cases{{14, {}}, {60, {1, 13}}, {590, {7, 7, 7}}, {1514, {1000}}, {1514, {}}};
  std::vector<std::vector<UCHAR>> sent;
  for (const Case& test : cases) {
    // The number of frames sent so far goes in as the last argument, so that the two 1514-byte
    // frames differ and a swap or a repeat would show in the comparison.
    sent.push_back(Frame(b->address, a->address, test.size, static_cast<UCHAR>(sent.size())));
    EXPECT_EQ(SendAndComplete(*a, sent.back(), test.split), NDIS_STATUS_SUCCESS) << test.size;
  }
  ASSERT_TRUE(b->probe->waitFrames(sent.size()));
  EXPECT_EQ(b->probe->frameBytes(), sent);
  for (const auto& frame : b->probe->frames()) EXPECT_EQ(frame.transferStatus, NDIS_STATUS_SUCCESS);
  const auto completions = a->probe->completions();
  // Five accepted sends give exactly five completions; a frame completed twice, or a completion
  // for the refused send, would break the count.
  ASSERT_EQ(completions.size(), sent.size());
  for (std::size_t i = 0; i < completions.size(); ++i) EXPECT_EQ(completions[i].id, i + 1);  // send 0 had no cable
  EXPECT_EQ(Counter(*a, OID_GEN_XMIT_OK), sent.size());
  // Received frames are counted once their block has been relayed: after the indications.
  EXPECT_TRUE(b->probe->waitUntil([&](const NdisProbe&) { return Counter(*b, OID_GEN_RCV_OK) == sent.size(); }));
  // The count stays 0 even though send 0 was refused.
  EXPECT_EQ(Counter(*a, OID_GEN_XMIT_ERROR), 0u);
}

// A block costs four bytes, plus four for each frame: 60, 60 and 100 give 4 + 64 + 64 + 104 = 236.
// A total that is a multiple of 64 gets one more byte, so 56 gives 4 + 60 = 64 and goes out as 65.
// A block holds at most 16 frames, so 17 frames take two.
TEST_F(CablePcsTest, BlocksOnTheWireCarryQueuedFramesWithTheirLengths) {
  // A slower clock: the primer's write, held by back-pressure, must outlast the queueing.
  Pc* a = &addPc("PC-A", 0.1);
  Pc* b = &addPc("PC-B", 0.1);
  kernel::CableChip* chip = &join(*a, *b);
  ASSERT_TRUE(WaitConnects(*a));
  ASSERT_TRUE(WaitConnects(*b));
  struct Case {
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> blockLengths;  // as written, after the primer's block
  };
  const std::vector<Case> cases{
      {{60, 60, 100}, {236}},
      {{56}, {65}},
      {{120}, {129}},
      {std::vector<std::size_t>(16, 1514), {24292}},
      {std::vector<std::size_t>(17, 60), {4 + 16 * 64, 4 + 64}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.blockLengths.front());
    chip->end(0).setTap(true);
    chip->end(0).clearLogs();
    a->probe->clear();
    std::vector<std::vector<UCHAR>> frames;
    // The primer's write waits at the cable (B reads nothing), while the test's frames queue up.
    chip->end(1).pauseReading(true);
    // Sends stay pending while the cable is held. The wait after this one makes sure the primer's
    // write is already out; otherwise the first test frames could join its block and change every
    // length.
    ASSERT_EQ(a->probe->send(Frame(b->address, a->address, 60, 99)), NDIS_STATUS_PENDING);
    ASSERT_TRUE(a->probe->waitUntil(
        [&](const NdisProbe&) { return chip->end(0).outstanding(kernel::usb::UrbKind::BulkOut) == 1; }));
    for (std::size_t size : test.sizes) {
      frames.push_back(Frame(b->address, a->address, size, static_cast<UCHAR>(frames.size())));
      ASSERT_EQ(a->probe->send(frames.back()), NDIS_STATUS_PENDING);
    }
    chip->end(1).pauseReading(false);
    // The extra completion is the primer's.
    ASSERT_TRUE(a->probe->waitCompletions(frames.size() + 1));
    chip->end(0).setTap(false);
    const auto tapped = chip->end(0).tapped();
    // Block 0 is the primer's, so the blocks under test start at index 1.
    ASSERT_EQ(tapped.size(), test.blockLengths.size() + 1);
    std::size_t first = 0;
    for (std::size_t i = 0; i < test.blockLengths.size(); ++i) {
      const auto& block = tapped[i + 1];
      EXPECT_EQ(block.size(), test.blockLengths[i]);
      // With 17 frames this gives 16 for the first block and 1 for the second.
      const std::size_t count = std::min<std::size_t>(16, frames.size() - first);
      std::vector<UCHAR> expected =
          Block({frames.begin() + first, frames.begin() + first + count}, static_cast<ULONG>(count));
      // A bulk transfer ends at a short packet. A block that fills its 64-byte packets exactly
      // would have none, so one zero byte is added.
      if (expected.size() % 64 == 0) expected.push_back(0);
      EXPECT_EQ(block, expected);
      first += count;
    }
  }
}

// The sizes lie just outside the accepted range of 14 to 1514 and well beyond it. The addresses
// are read as well as the error count, to show that a refused frame leaves the adapter's state
// alone.
TEST_F(TwoPcsTest, PacketsThatCannotBeFramesFailWithoutTouchingTheAdapter) {
  link();
  std::vector<UCHAR> address(6);
  {
    win32::MachineScope scope(a->machine());
    a->adapter->query(OID_802_3_CURRENT_ADDRESS, address.data(), 6);
  }
  for (std::size_t size : {std::size_t{1515}, std::size_t{4000}, std::size_t{0}, std::size_t{13}})
    EXPECT_EQ(SendAndComplete(*a, Frame(b->address, a->address, size, 0xEE)), NDIS_STATUS_FAILURE) << size;
  EXPECT_EQ(Counter(*a, OID_GEN_XMIT_ERROR), 4u);
  std::vector<UCHAR> after(6);
  std::vector<UCHAR> permanent(6);
  {
    win32::MachineScope scope(a->machine());
    a->adapter->query(OID_802_3_CURRENT_ADDRESS, after.data(), 6);
    a->adapter->query(OID_802_3_PERMANENT_ADDRESS, permanent.data(), 6);
  }
  EXPECT_EQ(after, address);
  // The refused frames were built with 0xEE, so six such bytes here would mean frame data had
  // landed on the address.
  EXPECT_NE(permanent, std::vector<UCHAR>(6, 0xEE));
  EXPECT_EQ(SendAndComplete(*a, Frame(b->address, a->address, 60)), NDIS_STATUS_SUCCESS) << "the adapter goes on";
  ASSERT_TRUE(b->probe->waitFrames(1));
  // Only the good frame arrived; none of the four refused ones reached the other PC.
  EXPECT_EQ(b->probe->frames().size(), 1u);
}

// A frame to the adapter's own address passes under every filter here, even 0, and one to another
// station's address only under promiscuous. Multicast and broadcast act alike: either lets in
// broadcast, multicast and the address starting with 0x02, although that one has no group bit.
TEST_F(TwoPcsTest, TheFilterDecidesWhatIsIndicated) {
  link();
  const Address other{0x00, 0xAA, 0x00, 0x00, 0x00, 0x77};
  const Address multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const Address local{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::vector<Address> destinations{b->address, other, kBroadcast, multicast, local};
  struct Case {
    ULONG filter;
    std::vector<bool> indicated;  // per destination above
  };
  const std::vector<Case> cases{
      {0, {true, false, false, false, false}},
      {NDIS_PACKET_TYPE_DIRECTED, {true, false, false, false, false}},
      {NDIS_PACKET_TYPE_MULTICAST, {true, false, true, true, true}},
      {NDIS_PACKET_TYPE_BROADCAST, {true, false, true, true, true}},
      {NDIS_PACKET_TYPE_PROMISCUOUS, {true, true, true, true, true}},
  };
  for (const Case& test : cases) {
    ASSERT_EQ(b->probe->setFilter(test.filter), NDIS_STATUS_SUCCESS);
    b->probe->clear();
    // Filtering happens at the receiver, so each send succeeds whether or not the frame is
    // indicated.
    for (std::size_t i = 0; i < destinations.size(); ++i)
      ASSERT_EQ(SendAndComplete(*a, Frame(destinations[i], a->address, 60, static_cast<UCHAR>(i))), NDIS_STATUS_SUCCESS);
    const auto marker = Frame(b->address, a->address, 61, 0x55);  // always indicated: it ends the round
    ASSERT_EQ(SendAndComplete(*a, marker), NDIS_STATUS_SUCCESS);
    // Frames arrive in the order sent, so once the marker is last, the fate of the five before it
    // is settled.
    ASSERT_TRUE(b->probe->waitUntil([&](const NdisProbe& probe) {
      const auto frames = probe.frameBytes();
      return !frames.empty() && frames.back() == marker;
    }));
    auto frames = b->probe->frameBytes();
    frames.pop_back();
    std::vector<std::vector<UCHAR>> expected;
    for (std::size_t i = 0; i < destinations.size(); ++i)
      if (test.indicated[i]) expected.push_back(Frame(destinations[i], a->address, 60, static_cast<UCHAR>(i)));
    EXPECT_EQ(frames, expected) << "filter " << test.filter;
  }
}

}  // namespace
}  // namespace netbulk::testing
