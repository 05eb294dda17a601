// The cable wrappers between two PCs on the in-memory pair: frames byte for byte, bad frames from
// the peer, frames of two threads at once, the pump, and mutexes that come back abandoned.
#include "norvalis/link_wrappers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <future>
#include <set>
#include <thread>

#include "cablelib/memory_cable.h"
#include "engine_rig.h"
#include "norvalis/control_codes.h"
#include "norvalis/frames.h"
#include "norvalis/ui_link.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace norvalis {
namespace {

using testing::FatalStop;
using Bytes = std::vector<std::uint8_t>;

// One PC's wrappers, without threads of its own.
struct Side {
  explicit Side(const char* name) : pc(name) {}
  // Runs body with this PC as the calling thread's machine, so one test thread can act as either
  // PC in turn.
  template <class Body>
  auto On(Body body) -> decltype(body()) {
    win32::MachineScope scope(pc.machine());
    return body();
  }
  suite::TempMachine pc;
  // Keep this order: fatal is built from reporter, and link from sync and fatal.
  SyncObjects sync;
  testing::RecordingReporter reporter;
  Fatal fatal{reporter};
  LinkWrappers link{sync, fatal, nullptr};
};

class Wrappers : public ::testing::Test {
 protected:
  // Both ends are plugged in before either side opens. The checks are EXPECT because ASSERT
  // returns a value-less return, which a constructor does not allow.
  Wrappers() {
    cablelib::PlugIn(a.pc.machine(), cable->End(0));
    cablelib::PlugIn(b.pc.machine(), cable->End(1));
    EXPECT_TRUE(a.On([&] { return a.link.OpenCable(); }));
    EXPECT_TRUE(b.On([&] { return b.link.OpenCable(); }));
  }

  // Gives the expected wire bytes: an 8-byte length field, the text, then a NUL that the length
  // leaves out. "ok" becomes '2', seven NULs, 'o', 'k' and NUL, 11 bytes in all.
  Bytes Frame(const std::string& text) {
    const LengthField field = *EncodeLengthField(text.size());
    Bytes bytes(field.begin(), field.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }

  std::shared_ptr<cablelib::MemoryCable> cable = cablelib::MemoryCable::Create();
  Side a{"PC-A"};
  Side b{"PC-B"};
};

// A conversation cut by a lost link must not go on into the next link, where the peer reads none of
// it and a write would wait for ever.
TEST_F(Wrappers, TransfersOfAnEarlierOpeningFailOnceTheCableIsOpenedAgain) {
  const std::uint64_t first = a.On([&] { return a.link.Opening(); });
  cable->DropLink();
  for (Side* side : {&a, &b}) {
    side->On([&] { side->link.CloseCable(); });
    ASSERT_TRUE(side->On([&] { return side->link.OpenCable(); }));
  }
  ASSERT_TRUE(cable->Linked());
  const std::uint64_t second = a.On([&] { return a.link.Opening(); });
  EXPECT_NE(second, first);
  std::array<std::uint8_t, kDataFrameSize> frame{};
  // Cleared here so that the empty taps below prove the refused sends wrote nothing to either
  // pipe.
  cable->ClearTap();
  EXPECT_EQ(a.On([&] { return a.link.BulkSend(BulkMode::Raw, int(frame.size()), frame.data(), first); }), -1);
  EXPECT_EQ(a.On([&] { return a.link.BulkSend(BulkMode::String, 0, "late", first); }), -1);
  EXPECT_EQ(a.On([&] { return a.link.BulkReceive(BulkMode::Raw, int(frame.size()), frame.data(), first); }), -1);
  EXPECT_TRUE(cable->Tapped(0, cablelib::Stream::Pipe1).empty());
  EXPECT_TRUE(cable->Tapped(0, cablelib::Stream::Pipe0).empty());
  // With the current opening a send succeeds, so the refusals above came from the old number. The
  // result 4 is three characters plus the NUL.
  EXPECT_EQ(a.On([&] { return a.link.BulkSend(BulkMode::String, 0, "now", second); }), 4);
}

TEST_F(Wrappers, StringFramesCrossByteForByte) {
  // The longest text, 255 characters plus its NUL, fills the 256-byte buffer exactly.
  for (const std::string& text : {std::string(), std::string("256"), std::string(255, 'x')}) {
    cable->ClearTap();
    EXPECT_EQ(a.On([&] { return a.link.BulkSend(BulkMode::String, 0, text.c_str()); }),
              static_cast<int>(text.size() + 1));
    EXPECT_EQ(cable->Tapped(0, cablelib::Stream::Pipe0), Frame(text));
    std::array<char, 256> buffer;
    EXPECT_EQ(b.On([&] { return b.link.BulkReceive(BulkMode::String, buffer.size(), buffer.data()); }),
              static_cast<int>(text.size() + 1));
    EXPECT_EQ(std::string(buffer.data()), text);
  }
  // Spelled out by hand because Frame relies on EncodeLengthField, and a wrong field could
  // otherwise match itself in the comparison.
  const Bytes empty = {'0', 0, 0, 0, 0, 0, 0, 0, 0};
  cable->ClearTap();
  a.On([&] { return a.link.BulkSend(BulkMode::String, 0, ""); });
  EXPECT_EQ(cable->Tapped(0, cablelib::Stream::Pipe0), empty);
}

TEST_F(Wrappers, BadFramesFromThePeerAreDroppedAndTheStreamStaysInStep) {
  // Each of these is a length field alone, so after rejecting it the reader must not take a body,
  // or it would eat into the good frame that follows.
  const std::vector<Bytes> bad = {
      Bytes{'1', '2', '3', '4', '5', '6', '7', '8'},  // no NUL
      Bytes{'1', 'a', 0, 0, 0, 0, 0, 0},
      Bytes{0, 0, 0, 0, 0, 0, 0, 0},
  };
  // This length is well formed, but 300 characters and a NUL exceed the 256-byte buffer; the
  // reader has to discard all 301 bytes to reach the next frame.
  Bytes tooLong = {'3', '0', '0', 0, 0, 0, 0, 0};
  tooLong.insert(tooLong.end(), 301, 'y');
  std::vector<Bytes> inputs = bad;
  inputs.push_back(tooLong);
  for (const Bytes& input : inputs) {
    const Bytes good = Frame("ok");
    ASSERT_EQ(b.On([&] { return BulkWrite0(0, static_cast<int>(input.size()), input.data()); }),
              static_cast<int>(input.size()));
    ASSERT_EQ(b.On([&] { return BulkWrite0(0, static_cast<int>(good.size()), good.data()); }),
              static_cast<int>(good.size()));
    std::array<char, 256> buffer;
    // The fill lets the check of buffer[0] show that the receiver itself stored the NUL.
    buffer.fill('Z');
    EXPECT_EQ(a.On([&] { return a.link.BulkReceive(BulkMode::String, buffer.size(), buffer.data()); }),
              kBadStringFrame);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(a.On([&] { return a.link.BulkReceive(BulkMode::String, buffer.size(), buffer.data()); }), 3);
    EXPECT_STREQ(buffer.data(), "ok");
  }
}

TEST_F(Wrappers, APeerVanishingInsideAFrameFailsTheReadAtOnce) {
  // The field promises 100 characters, so with the NUL 101 bytes are due, but only 3 come.
  const Bytes half = {'1', '0', '0', 0, 0, 0, 0, 0, 'a', 'b', 'c'};
  b.On([&] { return BulkWrite0(0, static_cast<int>(half.size()), half.data()); });
  auto read = std::async(std::launch::async, [&] {
    std::array<char, 256> buffer;
    return a.On([&] { return a.link.BulkReceive(BulkMode::String, buffer.size(), buffer.data()); });
  });
  // Dropping the link only once the read is waiting in the cable tests a cut inside the frame, not
  // a read that starts on a dead link.
  ASSERT_TRUE(testing::Eventually([&] { return cable->CallsWaiting(0) == 1; }));
  cable->DropLink();
  ASSERT_EQ(read.wait_for(testing::kBound), std::future_status::ready);
  EXPECT_EQ(read.get(), -1);
}

TEST_F(Wrappers, FramesOfTwoThreadsSendingAtOnceArriveWhole) {
  constexpr int kFrames = 300;
  // Frames vary in length and carry sender and number: text(1, 100) is "1:", three 'b's (100 %
  // 97), then "100". The longest is 101 characters, which fits the buffer.
  const auto text = [](int thread, int i) {
    return std::to_string(thread) + ":" + std::string(i % 97, static_cast<char>('a' + thread)) + std::to_string(i);
  };
  const auto sender = [&](int thread) {
    return std::async(std::launch::async, [&, thread] {
      win32::MachineScope scope(a.pc.machine());
      for (int i = 0; i < kFrames; ++i) {
        if (a.link.BulkSend(BulkMode::String, 0, text(thread, i).c_str()) == -1) return false;
      }
      return true;
    });
  };
  auto first = sender(1);
  auto second = sender(2);
  // Indexed by sender number, so slot 0 stays unused. The two senders' frames may interleave in
  // any order, but each sender's own must come in sequence.
  std::array<int, 3> next{0, 0, 0};
  for (int n = 0; n < 2 * kFrames; ++n) {
    std::array<char, 256> buffer;
    ASSERT_GT(b.On([&] { return b.link.BulkReceive(BulkMode::String, buffer.size(), buffer.data()); }), 0);
    const int thread = buffer[0] - '0';
    ASSERT_TRUE(thread == 1 || thread == 2) << buffer.data();
    EXPECT_EQ(std::string(buffer.data()), text(thread, next[thread]++));
  }
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

TEST_F(Wrappers, AHandlerRunByThePumpNeverWritesInsideAFrame) {
  testing::UiThread ui(a.pc.machine());
  ui.Run([&] {
    UiLink uiLink{formkit::PostTarget()};
    // Shares a's mutexes but has a UiLink, so its sends can run posted handlers, here one that
    // sends through the same wrappers.
    LinkWrappers pumping(a.sync, a.fatal, &uiLink);
    uiLink.Post([&] { pumping.BulkSend(BulkMode::String, 0, "nested"); });
    pumping.BulkSend(BulkMode::String, 0, "outer");
  });
  // The nested frame comes first and complete: the handler runs before the outer send has written
  // a byte.
  Bytes expected = Frame("nested");
  const Bytes outer = Frame("outer");
  expected.insert(expected.end(), outer.begin(), outer.end());
  EXPECT_EQ(cable->Tapped(0, cablelib::Stream::Pipe0), expected);
}

TEST_F(Wrappers, AnAbandonedMutexEndsInFailMutexWithTheWrappersSite) {
  std::array<char, 256> buffer{};
  // Each row names the mutex its call waits on and the site expected in the report; site 3, for
  // example, must read "Mutex signaled error 3 !!".
  const struct {
    const char* wrapper;
    HANDLE SyncObjects::*mutex;
    std::function<void()> call;
    int site;
  } cases[] = {
      {"SendControl", &SyncObjects::TransferMutex, [&] { a.link.SendControl(Record(ccPing, 20)); }, 1},
      {"ReadControl", &SyncObjects::ControlReadMutex, [&] { TControlRecord r; a.link.ReadControl(r); }, 2},
      {"BulkSend string", &SyncObjects::TransferMutex, [&] { a.link.BulkSend(BulkMode::String, 0, "x"); }, 3},
      {"BulkSend raw", &SyncObjects::TransferMutex, [&] { a.link.BulkSend(BulkMode::Raw, 4, "abc"); }, 4},
      {"BulkReceive string", &SyncObjects::TransferMutex,
       [&] { a.link.BulkReceive(BulkMode::String, buffer.size(), buffer.data()); }, 5},
      {"BulkReceive raw", &SyncObjects::TransferMutex, [&] { a.link.BulkReceive(BulkMode::Raw, 4, buffer.data()); }, 6},
      {"OpenCable", &SyncObjects::HandleMutex, [&] { a.link.OpenCable(); }, 7},
      {"CloseCable", &SyncObjects::HandleMutex, [&] { a.link.CloseCable(); }, 8},
  };
  for (const auto& c : cases) {
    const HANDLE mutex = a.sync.*c.mutex;
    // A thread that ends while it owns a mutex leaves it abandoned; join makes sure that has
    // happened before the wrapper waits.
    a.On([&] { win32::StartThread([mutex] { WaitForSingleObject(mutex, INFINITE); }).join(); });
    EXPECT_THROW(a.On(c.call), FatalStop) << c.wrapper;
    ASSERT_FALSE(a.reporter.reports().empty());
    EXPECT_EQ(a.reporter.reports().back().text, "Mutex signaled error " + std::to_string(c.site) + " !!") << c.wrapper;
    EXPECT_EQ(a.reporter.reports().back().site, c.site);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << c.wrapper << ": the failed wait kept the mutex";
    // Several cases share TransferMutex. Unless this thread gives it back, the next case's helper
    // thread would wait for it without end.
    ReleaseMutex(mutex);
  }
}

}  // namespace
}  // namespace norvalis
