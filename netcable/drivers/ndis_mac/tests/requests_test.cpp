// Query and set requests, each against a buffer of the exact size and one byte short, with guard
// bytes behind the buffer that must stay untouched.
#include "kernel/ndis_probe.h"
#include "miniport_fixture.h"

namespace netbulk::testing {
namespace {

// Gives the low `size` bytes of the value, lowest first, whatever the width of the value:
// Le(0x0500, 2) is 00 05. The size must not exceed 8, or the shift would be wider than the type.
std::vector<UCHAR> Le(ULONG64 value, std::size_t size) {
  std::vector<UCHAR> bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<UCHAR>(value >> (8 * i)));
  return bytes;
}

// An unwritten byte is recognised by this value alone, so a stray write of 0xEE would go
// unnoticed.
constexpr UCHAR kGuard = 0xEE;

struct Answer {
  NDIS_STATUS status;
  ULONG written;
  ULONG needed;
  std::vector<UCHAR> bytes;  // the buffer's first `written` bytes
};

class RequestsTest : public MiniportTest {
 protected:
  void SetUp() override {
    MiniportTest::SetUp();
    ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  }

  // The driver is told `length` while the buffer has 8 more bytes, so a small overrun lands in the
  // guard and not in other memory. The extra bytes also give a zero-length query a real pointer.
  Answer query(NDIS_OID oid, ULONG length) {
    std::vector<UCHAR> buffer(length + 8, kGuard);
    const auto result = adapter->query(oid, buffer.data(), length);
    for (std::size_t i = length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kGuard) << "written past the buffer";
    for (std::size_t i = result.bytesDone; i < length; ++i) EXPECT_EQ(buffer[i], kGuard) << "written past the answer";
    // The byte count is limited to the buffer, so a wrong bytesDone shows up as a failed
    // comparison and not as a read past the end.
    return {result.status, result.bytesDone, result.bytesNeeded,
            {buffer.begin(), buffer.begin() + std::min<ULONG>(result.bytesDone, length)}};
  }
};

#ifdef NORVLAN_BUILD
constexpr ULONG kCounterSize = 8;
#else
constexpr ULONG kCounterSize = 4;
#endif

TEST_F(RequestsTest, EachOidAnswersExactBuffersAndRefusesShortOnes) {
  // All four values differ in every byte, so a swapped counter, a wrong byte order or a wrong
  // width fails the comparison. Where counters are 4 bytes the cast keeps the low half, here
  // 0x04030201.
  context()->FramesSent = static_cast<StatisticsCounter>(0x0807060504030201ULL);
  context()->FramesReceived = static_cast<StatisticsCounter>(0x1817161514131211ULL);
  context()->SendErrors = static_cast<StatisticsCounter>(0x2827262524232221ULL);
  context()->ReceiveErrors = static_cast<StatisticsCounter>(0x3837363534333231ULL);
  std::vector<UCHAR> supported;
  // The order matters, as the answer is compared byte by byte. The list also names three OIDs that
  // a query refuses: the packet filter, the protocol options and the multicast list. They are
  // therefore missing from the cases below and are checked in UnansweredOidsAreInvalid.
  for (NDIS_OID oid : {OID_GEN_SUPPORTED_LIST, OID_GEN_HARDWARE_STATUS, OID_GEN_MEDIA_SUPPORTED, OID_GEN_MEDIA_IN_USE,
                       OID_GEN_MAXIMUM_LOOKAHEAD, OID_GEN_MAXIMUM_FRAME_SIZE, OID_GEN_MAXIMUM_TOTAL_SIZE,
                       OID_GEN_MAC_OPTIONS, OID_GEN_PROTOCOL_OPTIONS, OID_GEN_LINK_SPEED,
                       OID_GEN_TRANSMIT_BUFFER_SPACE, OID_GEN_RECEIVE_BUFFER_SPACE, OID_GEN_TRANSMIT_BLOCK_SIZE,
                       OID_GEN_RECEIVE_BLOCK_SIZE, OID_GEN_VENDOR_DESCRIPTION, OID_GEN_VENDOR_ID,
                       OID_GEN_DRIVER_VERSION, OID_GEN_CURRENT_PACKET_FILTER, OID_GEN_CURRENT_LOOKAHEAD,
                       OID_GEN_XMIT_OK, OID_GEN_RCV_OK, OID_GEN_XMIT_ERROR, OID_GEN_RCV_ERROR,
                       OID_GEN_RCV_NO_BUFFER, OID_802_3_PERMANENT_ADDRESS, OID_802_3_CURRENT_ADDRESS,
                       OID_802_3_MULTICAST_LIST, OID_802_3_MAXIMUM_LIST_SIZE, OID_802_3_RCV_ERROR_ALIGNMENT,
                       OID_802_3_XMIT_ONE_COLLISION, OID_802_3_XMIT_MORE_COLLISIONS, OID_GEN_MEDIA_CONNECT_STATUS,
                       OID_GEN_MAXIMUM_SEND_PACKETS, OID_GEN_VENDOR_DRIVER_VERSION}) {
    const auto bytes = Le(oid, 4);
    supported.insert(supported.end(), bytes.begin(), bytes.end());
  }
  // 34 OIDs of 4 bytes each. This stops the test early if an edit to the list above drops or
  // doubles an entry.
  ASSERT_EQ(supported.size(), 136u);
  // The closing zero is part of the answer, so the exact size is 14 bytes and a 13-byte buffer is
  // refused.
  const std::vector<UCHAR> vendor{'H', 'a', 'l', 'v', 'e', 'r', 'n', ' ', 'L', 'o', 'g', 'i', 'c', 0};
  // The addresses depend on the registry and the clock, so they are read from the context. This
  // test only shows that a query returns what is stored.
  const std::vector<UCHAR> permanent(context()->PermanentAddress, context()->PermanentAddress + 6);
  const std::vector<UCHAR> current(context()->CurrentAddress, context()->CurrentAddress + 6);

  // Several numbers hang together. The frame size of 1500 leaves out the 14-byte Ethernet header
  // that 1514 includes, and the buffer space of 24224 is 16 times 1514. Link speed counts in units
  // of 100 bits per second, so 100000 is 10 Mbit/s. The media status is 1, disconnected, because
  // no unit has been added. The driver version is the one 2-byte answer.
  const std::vector<std::pair<NDIS_OID, std::vector<UCHAR>>> cases{
      {OID_GEN_SUPPORTED_LIST, supported},
      {OID_GEN_HARDWARE_STATUS, Le(0, 4)},
      {OID_GEN_MEDIA_SUPPORTED, Le(0, 4)},
      {OID_GEN_MEDIA_IN_USE, Le(0, 4)},
      {OID_GEN_MAXIMUM_LOOKAHEAD, Le(1514, 4)},
      {OID_GEN_MAXIMUM_FRAME_SIZE, Le(1500, 4)},
      {OID_GEN_LINK_SPEED, Le(100000, 4)},
      {OID_GEN_TRANSMIT_BUFFER_SPACE, Le(24224, 4)},
      {OID_GEN_RECEIVE_BUFFER_SPACE, Le(24224, 4)},
      {OID_GEN_TRANSMIT_BLOCK_SIZE, Le(1514, 4)},
      {OID_GEN_RECEIVE_BLOCK_SIZE, Le(1514, 4)},
      {OID_GEN_VENDOR_ID, Le(0x3D910C47, 4)},
      {OID_GEN_VENDOR_DESCRIPTION, vendor},
      {OID_GEN_CURRENT_LOOKAHEAD, Le(1514, 4)},
      {OID_GEN_DRIVER_VERSION, Le(0x0500, 2)},
      {OID_GEN_MAXIMUM_TOTAL_SIZE, Le(1514, 4)},
      {OID_GEN_MAC_OPTIONS, Le(0x0F, 4)},
      {OID_GEN_MEDIA_CONNECT_STATUS, Le(1, 4)},
      {OID_GEN_MAXIMUM_SEND_PACKETS, Le(1, 4)},
      {OID_GEN_VENDOR_DRIVER_VERSION, Le(0x00050000, 4)},
      {OID_GEN_XMIT_OK, Le(0x0807060504030201ULL, kCounterSize)},
      {OID_GEN_RCV_OK, Le(0x1817161514131211ULL, kCounterSize)},
      {OID_GEN_XMIT_ERROR, Le(0x2827262524232221ULL, kCounterSize)},
      {OID_GEN_RCV_ERROR, Le(0x3837363534333231ULL, kCounterSize)},
      {OID_GEN_RCV_NO_BUFFER, Le(0, 4)},
      {OID_802_3_RCV_ERROR_ALIGNMENT, Le(0, 4)},
      {OID_802_3_XMIT_ONE_COLLISION, Le(0, 4)},
      {OID_802_3_XMIT_MORE_COLLISIONS, Le(0, 4)},
      {OID_802_3_PERMANENT_ADDRESS, permanent},
      {OID_802_3_CURRENT_ADDRESS, current},
      {OID_802_3_MAXIMUM_LIST_SIZE, Le(32, 4)},
  };
  for (const auto& [oid, bytes] : cases) {
    const ULONG size = static_cast<ULONG>(bytes.size());
    const Answer exact = query(oid, size);
    EXPECT_EQ(exact.status, NDIS_STATUS_SUCCESS) << std::hex << oid;
    EXPECT_EQ(exact.written, size) << std::hex << oid;
    // The needed size is reported on success as well as on failure, so a caller may read it either
    // way.
    EXPECT_EQ(exact.needed, size) << std::hex << oid;
    EXPECT_EQ(exact.bytes, bytes) << std::hex << oid;
    // One byte short is enough except for 8-byte counters, which accept anything from 4 bytes up.
    // Those are tried with 8 - 5 = 3 bytes, the longest length they refuse.
    const Answer shorter = query(oid, size - (kCounterSize == 8 && size == 8 ? 5 : 1));
    EXPECT_EQ(shorter.status, NDIS_STATUS_INVALID_LENGTH) << std::hex << oid;
    EXPECT_EQ(shorter.written, 0u) << std::hex << oid;
    EXPECT_EQ(shorter.needed, size) << std::hex << oid;
  }
}

// The length is a minimum, not an exact match: 6 bytes offered for a 4-byte answer succeed, and
// the query helper checks that the last two keep their guard value.
TEST_F(RequestsTest, LongerBuffersTakeTheAnswerOnly) {
  const Answer vendorId = query(OID_GEN_VENDOR_ID, 6);
  EXPECT_EQ(vendorId.status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(vendorId.written, 4u);
  EXPECT_EQ(vendorId.needed, 4u);
  const Answer tooShort = query(OID_GEN_VENDOR_ID, 3);
  EXPECT_EQ(tooShort.status, NDIS_STATUS_INVALID_LENGTH);
  EXPECT_EQ(tooShort.needed, 4u);
  EXPECT_EQ(query(OID_GEN_VENDOR_ID, 0).status, NDIS_STATUS_INVALID_LENGTH);
}

#ifdef NORVLAN_BUILD
// A counter query takes any length from 4 bytes up and writes the smaller of that length and 8,
// lowest bytes first. With 5 bytes the answer is 11 12 13 14 15. The needed size stays 8 even when
// a shorter answer succeeds, which is how a caller can tell that the value was cut.
TEST_F(RequestsTest, WideCountersAnswerEightFiveOrThreeBytes) {
  context()->FramesReceived = 0x1817161514131211ULL;
  struct Case {
    ULONG length;
    NDIS_STATUS status;
    ULONG written;
    std::vector<UCHAR> bytes;
  };
  const std::vector<Case> cases{
      {8, NDIS_STATUS_SUCCESS, 8, Le(0x1817161514131211ULL, 8)},
      {12, NDIS_STATUS_SUCCESS, 8, Le(0x1817161514131211ULL, 8)},
      {5, NDIS_STATUS_SUCCESS, 5, Le(0x1817161514131211ULL, 5)},
      {4, NDIS_STATUS_SUCCESS, 4, Le(0x1817161514131211ULL, 4)},
      {3, NDIS_STATUS_INVALID_LENGTH, 0, {}},
  };
  for (const auto& c : cases) {
    const Answer answer = query(OID_GEN_RCV_OK, c.length);
    EXPECT_EQ(answer.status, c.status) << c.length;
    EXPECT_EQ(answer.written, c.written) << c.length;
    EXPECT_EQ(answer.needed, 8u) << c.length;
    EXPECT_EQ(answer.bytes, c.bytes) << c.length;
  }
}
#endif

TEST_F(RequestsTest, UnansweredOidsAreInvalid) {
  for (NDIS_OID oid : {OID_GEN_CURRENT_PACKET_FILTER, OID_GEN_PROTOCOL_OPTIONS, OID_802_3_MULTICAST_LIST,
                       OID_PNP_CAPABILITIES, NDIS_OID{0xFFFFFFFF}}) {
    // 64 bytes would hold any of these values, so the refusal can only be about the OID and not
    // about the length.
    const Answer answer = query(oid, 64);
    EXPECT_EQ(answer.status, NDIS_STATUS_INVALID_OID) << std::hex << oid;
    EXPECT_EQ(answer.written, 0u);
    EXPECT_EQ(answer.needed, 0u);
  }
}

// The status is worked out from the unit list on each query. Marking the unit terminated changes
// the answer at once, while the unit is still on the list and before it is removed.
TEST_F(RequestsTest, MediaIsConnectedWhileALiveUnitIsConnected) {
  TestCable cable;
  UsbUnit* unit = addUnit(cable.get(), 1);
  EXPECT_EQ(query(OID_GEN_MEDIA_CONNECT_STATUS, 4).bytes, Le(NdisMediaStateConnected, 4));
  SetUsbUnitTerminated(unit);
  EXPECT_EQ(query(OID_GEN_MEDIA_CONNECT_STATUS, 4).bytes, Le(NdisMediaStateDisconnected, 4));
  RemoveUsbUnit(context(), unit);
}

// The rows run in order against one adapter, and the values stored by the successful rows are read
// back at the end, after the failing rows have had their chance to spoil them.
TEST_F(RequestsTest, SetRequestsStoreWhatIsSupported) {
  // Both output counts start at this value, which no row would produce, so a row can state that
  // the handler left them alone.
  constexpr ULONG kUntouched = 0xAAAA;
  struct Case {
    NDIS_OID oid;
    std::vector<UCHAR> value;
    NDIS_STATUS status;
    ULONG read;
    ULONG needed;
  };
  std::vector<UCHAR> twelve(12, 1);
  std::vector<UCHAR> thirteen(13, 1);
  // An unsupported filter still counts its 4 bytes as read, whereas a wrong length reads 0. A
  // lookahead of 1515, one above the maximum of 1514, is refused with both counts untouched. The
  // multicast list must be a multiple of 6 bytes: 12 is two addresses, 13 is refused and an empty
  // list is accepted.
  const std::vector<Case> cases{
      {OID_GEN_CURRENT_PACKET_FILTER, Le(NDIS_PACKET_TYPE_PROMISCUOUS, 4), NDIS_STATUS_SUCCESS, 4, 0},
      {OID_GEN_CURRENT_PACKET_FILTER, Le(NDIS_PACKET_TYPE_GROUP, 4), NDIS_STATUS_NOT_SUPPORTED, 4, 0},
      {OID_GEN_CURRENT_PACKET_FILTER, Le(0x20, 3), NDIS_STATUS_INVALID_LENGTH, 0, 0},
      {OID_GEN_CURRENT_LOOKAHEAD, Le(1000, 4), NDIS_STATUS_SUCCESS, 4, 0},
      {OID_GEN_CURRENT_LOOKAHEAD, Le(1515, 4), NDIS_STATUS_INVALID_LENGTH, kUntouched, kUntouched},
      {OID_GEN_CURRENT_LOOKAHEAD, Le(1000, 2), NDIS_STATUS_INVALID_LENGTH, 0, 0},
      {OID_802_3_MULTICAST_LIST, twelve, NDIS_STATUS_SUCCESS, 12, 0},
      {OID_802_3_MULTICAST_LIST, thirteen, NDIS_STATUS_INVALID_LENGTH, 0, 0},
      {OID_802_3_MULTICAST_LIST, {}, NDIS_STATUS_SUCCESS, 0, 0},
      {OID_GEN_VENDOR_ID, Le(1, 4), NDIS_STATUS_INVALID_OID, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<UCHAR> value = c.value;
    ULONG read = kUntouched;
    ULONG needed = kUntouched;
    // Called directly and not through the adapter, so the test supplies the two output counts and
    // can see whether the handler wrote them.
    EXPECT_EQ(HHBSetInformation(context(), c.oid, value.data(), static_cast<ULONG>(value.size()), &read, &needed),
              c.status)
        << std::hex << c.oid << " " << value.size();
    EXPECT_EQ(read, c.read) << std::hex << c.oid << " " << value.size();
    EXPECT_EQ(needed, c.needed) << std::hex << c.oid << " " << value.size();
  }
  // The refused group filter came after this one and must not have replaced it. In the same way
  // the lookahead is still 1000 after the refusals of 1515 and of the 2-byte value.
  EXPECT_EQ(context()->PacketFilter, NDIS_PACKET_TYPE_PROMISCUOUS);
  EXPECT_EQ(query(OID_GEN_CURRENT_LOOKAHEAD, 4).bytes, Le(1000, 4));
}

TEST_F(RequestsTest, ResetDropsTheSendThreadsBatchAndFailsTheQueuedPackets) {
  // A send thread that is marked running but never takes anything: the packets stay queued.
  context()->SendThreadRunning = 1;
  auto probe = kernel::ndis::NdisProbe::Bind(*adapter);
  auto* marker = reinterpret_cast<PNDIS_PACKET>(context());  // any non-null marker
  // One round for each state of the send thread. With no packet taken there is no batch to drop
  // and ResetPending stays 0; with one taken the reset must raise it for the thread to see. The
  // queued packet fails in both rounds.
  for (PNDIS_PACKET taken : {PNDIS_PACKET{nullptr}, marker}) {
    probe->clear();
    ASSERT_EQ(probe->send(std::vector<UCHAR>(60, 1)), NDIS_STATUS_PENDING);
    // Cleared by hand, because no send thread is there to do it and the value is checked afresh in
    // each round.
    context()->ResetPending = 0;
    context()->LastTakenPacket = taken;
    // Starts as TRUE so that the FALSE seen afterwards must have been written by the reset.
    BOOLEAN addressingReset = TRUE;
    EXPECT_EQ(adapter->reset(&addressingReset), NDIS_STATUS_SUCCESS);
    EXPECT_FALSE(addressingReset);
    EXPECT_EQ(context()->ResetPending, taken ? 1 : 0);
    EXPECT_EQ(context()->SendQueueHead, nullptr);
    ASSERT_EQ(probe->completions().size(), 1u) << "a packet the reset took off the queue was never completed";
    EXPECT_EQ(probe->completions()[0].status, NDIS_STATUS_FAILURE);
  }
  // The faked state is taken back before the adapter is removed: the marker is not a packet and
  // there is no thread behind the running flag, so the halt must not act on either.
  context()->LastTakenPacket = nullptr;
  context()->SendThreadRunning = 0;
  adapter->remove();
  probe->close();
}

}  // namespace
}  // namespace netbulk::testing
