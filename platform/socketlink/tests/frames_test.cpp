/*
 * Drives WriteFrame and FrameReader against each other over a connected pair of Unix stream
 * sockets. Most tests write at one end and read at the other through ReadOne, which sleeps in poll
 * whenever the reader wants more bytes. Large frames are written from a second thread, since a
 * writer blocked on a full socket needs the reader to run. Other tests write raw bytes by hand, to
 * cut a frame into pieces or to break it. Consecutive frames of a stream go through the same
 * reader, as it keeps state between calls.
 */
#include "socketlink/frames.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "socketlink/fd.h"
#include "testing/eventually.h"

namespace socketlink {
namespace {

struct Pair {
  Fd a, b;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a = Fd(fds[0]);
    b = Fd(fds[1]);
  }
};

FrameReader::Result ReadOne(FrameReader& reader, int fd, std::vector<std::uint8_t>& body) {
  for (;;) {
    auto result = reader.Next(fd, body);
    if (result != FrameReader::Result::NeedMore) return result;
    // The next call of Next tells what came, a closed peer included, so the outcome of the wait
    // itself is not looked at.
    pollfd waiting{fd, POLLIN, 0};
    ::poll(&waiting, 1, 5000);
  }
}

// Bytes waiting to be read on `fd`.
std::size_t QueuedBytes(int fd) {
  int queued = 0;
  return ::ioctl(fd, FIONREAD, &queued) == 0 ? std::size_t(queued) : 0;
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Gives 3, 10, 17 and so on modulo 256. As 7 is odd the values repeat only after 256 bytes, so a
  // body shifted by fewer shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
  return bytes;
}

TEST(Frames, BodiesOfAnySizeUpToTheBoundArriveWhole) {
  // The last size equals the reader's bound, which must still pass; size 0 is a frame made of a
  // header alone.
  for (std::size_t size : {0u, 1u, 4u, 6144u, 300000u}) {
    Pair link;
    const auto sent = Pattern(size);
    std::thread writer([&] { EXPECT_TRUE(WriteFrame(link.a.get(), {sent})); });
    FrameReader reader(300000);
    std::vector<std::uint8_t> body;
    EXPECT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame) << size;
    EXPECT_EQ(body, sent) << size;
    writer.join();
  }
}

TEST(Frames, PartsAreJoinedAndBackToBackFramesSplitApart) {
  Pair link;
  const std::vector<std::uint8_t> head{1, 2}, tail{3};
  ASSERT_TRUE(WriteFrame(link.a.get(), {head, tail}));
  ASSERT_TRUE(WriteFrame(link.a.get(), {tail}));
  FrameReader reader(16);
  std::vector<std::uint8_t> body;
  ASSERT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame);
  EXPECT_EQ(body, (std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame);
  EXPECT_EQ(body, tail);
}

TEST(Frames, ALargeFrameAndTheSmallOneAfterItStayApart) {
  Pair link;
  // The small frame may already wait behind the large one's last bytes, and must end up neither in
  // the large body nor lost.
  const auto large = Pattern(100000), small = Pattern(3);
  std::thread writer([&] {
    EXPECT_TRUE(WriteFrame(link.a.get(), {large}));
    EXPECT_TRUE(WriteFrame(link.a.get(), {small}));
  });
  FrameReader reader(200000);
  std::vector<std::uint8_t> body;
  ASSERT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame);
  EXPECT_EQ(body, large);
  ASSERT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame);
  EXPECT_EQ(body, small);
  writer.join();
}

// Everything queued before the reader looks: large frames back to back, small ones among them.
TEST(Frames, AStreamOfLargeAndSmallFramesQueuedAtOnceArrivesWholeAndInOrder) {
  Pair link;
  // The first four bodies alone come to 393227 bytes, which have to fit into the socket before
  // anybody reads.
  int size = 1 << 20;
  ASSERT_EQ(::setsockopt(link.a.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::size_t i = 0; i < 12; ++i) {
    // Frames 3, 7 and 11 get 8, 12 and 16 bytes, the others a little over 128 KiB, each of a
    // different length.
    sent.push_back(Pattern(i % 4 == 3 ? 5 + i : 131072 + i));
    // Every pattern starts with the same byte, so the index is put there to tell the frames apart
    // and to name one that fails.
    sent.back()[0] = std::uint8_t(i);
  }
  std::thread writer([&] {
    for (const auto& frame : sent) EXPECT_TRUE(WriteFrame(link.a.get(), {frame}));
  });
  // The reader starts once the first large frames and a small one among them wait in the socket.
  std::size_t firstFour = 0;
  for (std::size_t i = 0; i < 4; ++i) firstFour += kFrameHeaderBytes + sent[i].size();
  ASSERT_TRUE(suite::Eventually([&] { return QueuedBytes(link.b.get()) >= firstFour; }));
  FrameReader reader(200000);
  std::vector<std::uint8_t> body;
  for (const auto& frame : sent) {
    ASSERT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame);
    EXPECT_EQ(body, frame) << int(frame[0]);
  }
  writer.join();
}

TEST(Frames, AFrameTricklingInByteByByteIsAssembled) {
  Pair link;
  // The header is the body's length in four bytes, lowest first: 3, then the three letters. All
  // but the last byte must leave the reader asking for more, also when the header is just
  // complete.
  const std::uint8_t bytes[] = {3, 0, 0, 0, 'a', 'b', 'c'};
  FrameReader reader(16);
  std::vector<std::uint8_t> body;
  for (std::size_t i = 0; i + 1 < sizeof bytes; ++i) {
    ASSERT_EQ(::write(link.a.get(), bytes + i, 1), 1);
    EXPECT_EQ(reader.Next(link.b.get(), body), FrameReader::Result::NeedMore);
  }
  ASSERT_EQ(::write(link.a.get(), bytes + sizeof bytes - 1, 1), 1);
  EXPECT_EQ(ReadOne(reader, link.b.get(), body), FrameReader::Result::Frame);
  EXPECT_EQ(body, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST(Frames, BadStreamsAreReportedNotRead) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    FrameReader::Result expected;
  };
  // The reader's bound is 16, so a length of 17 is refused from the header, although the stream
  // also ends early. The third case announces five bytes and delivers two.
  const Case cases[] = {
      {"length above the bound", {17, 0, 0, 0, 1}, FrameReader::Result::Oversized},
      {"huge length", {0xFF, 0xFF, 0xFF, 0xFF}, FrameReader::Result::Oversized},
      {"closed mid-frame", {5, 0, 0, 0, 1, 2}, FrameReader::Result::Closed},
      {"closed between frames", {}, FrameReader::Result::Closed},
  };
  for (const auto& c : cases) {
    Pair link;
    if (!c.bytes.empty()) {
      ASSERT_EQ(::write(link.a.get(), c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    }
    // Bytes already written stay readable after the close; the reader meets the end of the stream
    // behind them.
    link.a.reset();
    FrameReader reader(16);
    std::vector<std::uint8_t> body;
    EXPECT_EQ(ReadOne(reader, link.b.get(), body), c.expected) << c.what;
  }
}

TEST(Frames, WritingToAClosedPeerFailsWithoutSignal) {
  Pair link;
  // A write to a closed stream socket raises SIGPIPE by default, which would end the whole test
  // program instead of failing one expectation.
  link.b.reset();
  const auto bytes = Pattern(10);
  EXPECT_FALSE(WriteFrame(link.a.get(), {bytes}));
}

}  // namespace
}  // namespace socketlink
