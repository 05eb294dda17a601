/*
 * Tests the link between two ends of a cable: events, packets, waiting reads, unplugging and
 * broken peers. Most tests open the ends, wait for the event that proves the state they need, act,
 * and then compare the machine's recorded events. In those lists 1 is attach, 2 detach, 3 peer
 * present and 4 peer gone. The lists grow until cleared, so waits for a repeated event ask for
 * two. The last two tests use the request log and the FIFO without a cable.
 */
#include <sys/socket.h>

#include <future>
#include <thread>

#include "cable_fixture.h"

namespace transfer {
namespace {

using testing::EventsOf;
using testing::WaitForEvent;

TEST_F(Cable, EndsSeeAttachThenPeerInEitherOrder) {
  for (bool aFirst : {true, false}) {
    // The second pass reuses the machines, so the old events must go for the exact comparison with
    // {1, 3} to hold.
    testing::ClearEvents(pcs.a());
    testing::ClearEvents(pcs.b());
    HANDLE& first = aFirst ? a : b;
    HANDLE& second = aFirst ? b : a;
    first = Open(aFirst ? pcs.a() : pcs.b());
    ASSERT_TRUE(first);
    // Waiting here makes sure that the first end is attached before the second one opens, which is
    // the order under test.
    ASSERT_TRUE(WaitForEvent(aFirst ? pcs.a() : pcs.b(), TRANSFER_EVENT_DEVICE_ATTACH));
    second = Open(aFirst ? pcs.b() : pcs.a());
    ASSERT_TRUE(second);
    for (auto* pc : {&pcs.a(), &pcs.b()}) {
      ASSERT_TRUE(WaitForEvent(*pc, TRANSFER_EVENT_PEER_EXIST));
      EXPECT_EQ(EventsOf(*pc), (std::vector<DWORD>{1, 3}));
    }
    Close(a);
    Close(b);
  }
}

TEST_F(Cable, PacketsUpToTheLimitArriveWholeAndLongerOnesAreRefused) {
  Connect();
  for (DWORD length : {1u, 4u, 6144u}) {
    std::vector<BYTE> sent(length);
    // Mixing in the length gives each size its own pattern, so bytes left from an earlier packet
    // would not match.
    for (DWORD i = 0; i < length; ++i) sent[i] = BYTE(i * 31 + length);
    ASSERT_TRUE(USB_WriteConnect(a, length, sent.data())) << length;
    std::vector<BYTE> buffer(TRANSFER_MAX_PACKET);
    DWORD got = 0;
    ASSERT_TRUE(USB_ReadConnect(b, &got, buffer.data(), pcs.patientMs())) << length;
    buffer.resize(got);
    EXPECT_EQ(buffer, sent) << length;
  }
  std::vector<BYTE> tooLong(TRANSFER_MAX_PACKET + 1);
  EXPECT_FALSE(USB_WriteConnect(a, DWORD(tooLong.size()), tooLong.data()));
  EXPECT_FALSE(USB_WriteConnect(a, 0, tooLong.data()));
  const auto log = pcs.hooksA()->Log();
  // A's log holds three packets sent and two refused, the overlong and the empty one, so index 3
  // is the first refusal. B logs just three, as refused packets never cross the cable.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3].kind, LogEntry::Kind::PacketRefused);
  EXPECT_EQ(pcs.hooksB()->Log().size(), 3u);
}

TEST_F(Cable, WithoutAPeerWritesAndReadsFailAtOnce) {
  a = Open(pcs.a());
  ASSERT_TRUE(a);
  const BYTE packet[4] = {1, 2, 3, 4};
  EXPECT_FALSE(USB_WriteConnect(a, 4, packet));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
  BYTE buffer[TRANSFER_MAX_PACKET];
  DWORD got = 0;
  // With an infinite time-out, only the missing peer can end this read.
  EXPECT_FALSE(USB_ReadConnect(a, &got, buffer, INFINITE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
}

// A read waiting when the peer leaves or its end closes wakes; one that starts after fails at once.
TEST_F(Cable, AReadFailsWhenThePeerLeavesOrTheLinkClosesBeforeOrWhileItWaits) {
  for (bool peerLeaves : {true, false}) {
    for (bool readWaitsFirst : {true, false}) {
      SCOPED_TRACE(std::string(peerLeaves ? "peer leaves" : "link closes") +
                   (readWaitsFirst ? ", read waiting" : ", read after"));
      Connect();
      // Copies the handle, since the member is set to null later. The async policy gives the read
      // its own thread; a deferred one would not start until get().
      const auto startRead = [connection = a] {
        return std::async(std::launch::async, [connection] {
          BYTE buffer[TRANSFER_MAX_PACKET];
          DWORD got = 0;
          return USB_ReadConnect(connection, &got, buffer, INFINITE);
        });
      };
      std::future<BOOL> read;
      if (readWaitsFirst) {
        read = startRead();
        // Makes sure the read is really blocked before the link goes, or this case could turn into
        // the read-after one.
        ASSERT_TRUE(suite::Eventually([&] { return ReadsWaiting(a) == 1; }));
      }
      if (peerLeaves) {
        Close(b);
        ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
      } else {
        // Closes without releasing, so the handle can still be used by the read that starts
        // afterwards. The release comes once the read has returned.
        USB_CloseConnect(a);
      }
      if (!readWaitsFirst) read = startRead();
      ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      EXPECT_FALSE(read.get());
      // Where the link was closed above, this is a second close of the same connection, which has
      // to be harmless.
      USB_CloseConnect(a);
      USB_ReleaseService(a);
      a = nullptr;
      Close(b);
      testing::ClearEvents(pcs.a());
      testing::ClearEvents(pcs.b());
    }
  }
}

TEST_F(Cable, AThirdEndAndASecondOpenOnOneMachineAreRefused) {
  Connect();
  suite::TempMachine pcC("C");
  win32::Machine& third = pcC.machine();
  SetCableFolder(third, pcs.cableFolder());
  // Both ends of the cable are taken, so a third machine gets none. A's second open is refused as
  // well, although A holds one of the ends.
  EXPECT_FALSE(Open(third));
  EXPECT_FALSE(Open(pcs.a()));
  for (const char* name : {"PIPEDEV-0", "PIPEDEV-", "COM1", "PIPEDEV-1x", "pipedev-01"}) {
    EXPECT_FALSE(Open(third, name)) << name;
  }
  Close(b);
  HANDLE c = Open(third);
  EXPECT_TRUE(c) << "a freed end is taken again";
  // The event from B's earlier arrival is still in A's log, so the new peer's is the second.
  EXPECT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_EXIST, 2));
  Close(c);
}

TEST_F(Cable, UnpluggingEndsThePeerThenDetachesAndPluggingAttachesAgain) {
  Connect();
  UnplugCable(pcs.b(), 1);
  ASSERT_TRUE(WaitForEvent(pcs.b(), TRANSFER_EVENT_DEVICE_DETACH));
  ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
  // The unplugged side loses its peer before its device. A's own cable stays in, so A sees the
  // peer go but no detach.
  EXPECT_EQ(EventsOf(pcs.b()), (std::vector<DWORD>{1, 3, 4, 2}));
  EXPECT_EQ(EventsOf(pcs.a()), (std::vector<DWORD>{1, 3, 4}));
  {
    win32::MachineScope scope(pcs.b());
    // The device name exists only while the cable is plugged in, so a program can probe for it
    // without opening a connection.
    EXPECT_EQ(CreateFileA("\\\\.\\PIPEDEV-1", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  }
  HANDLE unplugged = b;
  // Cleared so that TearDown does not close the old handle again if the reopening below fails.
  b = nullptr;
  USB_CloseConnect(unplugged);
  EXPECT_FALSE(Open(pcs.b())) << "an unplugged cable does not open";

  PlugCable(pcs.b(), 1);
  b = Open(pcs.b());
  ASSERT_TRUE(b);
  EXPECT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_EXIST, 2));
  win32::MachineScope scope(pcs.b());
  // The probe succeeds while b is open on the same cable, so it does not count as a second
  // connection. Cable 2 was never plugged in and is not found.
  HANDLE device = CreateFileA("\\\\.\\PIPEDEV-1", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
  EXPECT_EQ(CreateFileA("\\\\.\\PIPEDEV-2", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(Cable, AnOpenConnectionComesBackWhenItsCableIsPluggedAgain) {
  Connect();
  UnplugCable(pcs.a(), 1);
  ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_DEVICE_DETACH));
  PlugCable(pcs.a(), 1);
  ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_EXIST, 2));
  // The handle is never reopened: the same connection goes through attach and peer present a
  // second time, and then carries a packet.
  EXPECT_EQ(EventsOf(pcs.a()), (std::vector<DWORD>{1, 3, 4, 2, 1, 3}));
  const BYTE packet[1] = {7};
  EXPECT_TRUE(USB_WriteConnect(a, 1, packet));
}

TEST_F(Cable, GarbageFromThePeerDropsTheLink) {
  // The third entry is a type byte and 6,145 more, just one byte over the packet limit.
  const std::vector<std::vector<std::uint8_t>> garbage = {
      {0x7F},                                        // an unknown frame type
      {0x01, 'P', 'D', 'C', '1', 1, 0, 0, 0},        // a second greeting
      std::vector<std::uint8_t>(6146, 0x10),         // a packet over 6,144 bytes
      {0x10},                                        // an empty packet
      {0x30, 1},                                     // a call cut short
  };
  a = Open(pcs.a());
  ASSERT_TRUE(a);
  for (const auto& frame : garbage) {
    // Cleared before the peer attaches, so that both waits below see this round's events. A's end
    // stays open throughout, and each peer frees its end when it goes out of scope.
    testing::ClearEvents(pcs.a());
    RawEnd peer(pcs);
    ASSERT_TRUE(peer.greeted());
    ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_EXIST));
    ASSERT_TRUE(peer.Send(frame));
    EXPECT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT)) << int(frame[0]);
  }
  // Read as a little-endian length, these bytes announce 2,147,483,647 bytes, far above the
  // 131,136 of kMaxFrameBody. They go straight to the socket because WriteFrame would frame them
  // properly.
  const std::uint8_t oversized[] = {0xFF, 0xFF, 0xFF, 0x7F};
  testing::ClearEvents(pcs.a());
  RawEnd peer(pcs);
  ASSERT_TRUE(peer.greeted());
  ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_EXIST));
  // MSG_NOSIGNAL turns a write to a closed socket into a failed check instead of a signal that
  // ends the test program.
  ASSERT_EQ(::send(peer.fd(), oversized, sizeof oversized, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
}

TEST_F(Cable, ADropHookEndsTheLinkAfterTheNthPacket) {
  Connect();
  // The count is of A's packets: both writes succeed, then the link ends on both sides and a third
  // write fails.
  pcs.hooksA()->DropAfterPackets(2);
  const BYTE packet[4] = {1, 2, 3, 4};
  EXPECT_TRUE(USB_WriteConnect(a, 4, packet));
  EXPECT_TRUE(USB_WriteConnect(a, 4, packet));
  ASSERT_TRUE(WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
  ASSERT_TRUE(WaitForEvent(pcs.b(), TRANSFER_EVENT_PEER_QUIT));
  EXPECT_FALSE(USB_WriteConnect(a, 4, packet));
  BYTE buffer[TRANSFER_MAX_PACKET];
  DWORD got = 0;
  // Losing the link does not empty B's queue. Both packets are read after the peer-gone event,
  // unlike a read with nothing queued, which fails.
  for (int delivered = 0; delivered < 2; ++delivered) {
    EXPECT_TRUE(USB_ReadConnect(b, &got, buffer, pcs.patientMs())) << "packets that arrived stay readable";
  }
}

// A program's cable lives as long as the program: its request log grows only where a test asked for it.
TEST(Hooks, KeepTheRequestLogOnlyWhenAsked) {
  Hooks hooks;
  hooks.Record({LogEntry::Kind::PacketSent, 1, 4, {}, true});
  // An entry recorded before KeepLog is dropped, not held back: afterwards the log has one entry,
  // and its first word is 2.
  EXPECT_TRUE(hooks.Log().empty());
  hooks.KeepLog();
  hooks.Record({LogEntry::Kind::PacketSent, 2, 4, {}, true});
  ASSERT_EQ(hooks.Log().size(), 1u);
  EXPECT_EQ(hooks.Log()[0].firstWord, 2u);
}

TEST(Fifo, KeepsElementsInOrderAndCountsThem) {
  FIFO queue;
  FIFO_Init(&queue);
  FIFO_ELEMENT elements[3] = {};
  EXPECT_EQ(FIFO_RemoveHead(&queue), nullptr);
  for (auto& element : elements) FIFO_AddTail(&queue, &element);
  EXPECT_EQ(FIFO_ElementNumber(&queue), 3u);
  // The same addresses come back, so the queue links the caller's elements instead of copying
  // them, and they must outlive their stay in it.
  for (auto& element : elements) EXPECT_EQ(FIFO_RemoveHead(&queue), &element);
  EXPECT_EQ(FIFO_ElementNumber(&queue), 0u);
  EXPECT_EQ(FIFO_RemoveHead(&queue), nullptr);
  // The queue has no destructor to do this; its critical section is left for the caller to delete
  // once the queue is no longer used.
  DeleteCriticalSection(&queue.section);
}

}  // namespace
}  // namespace transfer
