#include "socketlink/frames.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "bytes/little_endian.h"

namespace socketlink {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
// Frames at least this long skip the buffer: one copy less for bulk data.
constexpr std::size_t kLargeFrame = 64 * 1024;
// What is read into the buffer right after a large frame, which bulk data mostly follows: enough
// for a few small frames, while the body of another large one goes straight where it belongs. A
// full read there copied most of a stream of large frames twice.
constexpr std::size_t kReadAfterLarge = 4096;

}  // namespace

bool WriteFrame(int fd, std::span<const std::span<const std::uint8_t>> parts) {
  constexpr std::size_t kMaxParts = 8;
  if (parts.size() + 1 > kMaxParts) return false;
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  if (total > 0xFFFFFFFFu) return false;
  std::uint8_t header[kFrameHeaderBytes];
  le::Write(header, std::uint32_t(total));

  iovec pieces[kMaxParts];
  std::size_t count = 0;
  pieces[count++] = {const_cast<std::uint8_t*>(header), sizeof header};
  for (auto part : parts) {
    if (!part.empty()) pieces[count++] = {const_cast<std::uint8_t*>(part.data()), part.size()};
  }
  return SendPieces(fd, pieces, count);
}

bool SendPieces(int fd, iovec* pieces, std::size_t count) {
  std::size_t first = 0;
  while (first < count) {
    msghdr message{};
    message.msg_iov = pieces + first;
    message.msg_iovlen = count - first;
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Skip what went out; a partial piece continues where it stopped.
    auto left = static_cast<std::size_t>(sent);
    while (first < count && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
    if (first < count) {
      pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
      pieces[first].iov_len -= left;
    }
  }
  return true;
}

bool FrameReader::TakeBuffered(std::vector<std::uint8_t>& body, Result& result) {
  const std::size_t held = end_ - start_;
  if (held < kFrameHeaderBytes) return false;
  const std::uint32_t length = le::Read<std::uint32_t>(buffer_.data() + start_);
  if (length > maxBody_) {
    result = Result::Oversized;
    return true;
  }
  if (held - kFrameHeaderBytes < length) {
    if (length < kLargeFrame) return false;
    // Start a large frame: what arrived of it so far goes into its body, the rest follows there.
    const std::size_t have = held - kFrameHeaderBytes;
    large_.resize(length);
    std::memcpy(large_.data(), buffer_.data() + start_ + kFrameHeaderBytes, have);
    largeFilled_ = have;
    inLarge_ = true;
    start_ = end_ = 0;
    return false;
  }
  const auto* begin = buffer_.data() + start_ + kFrameHeaderBytes;
  body.assign(begin, begin + length);
  start_ += kFrameHeaderBytes + length;
  result = Result::Frame;
  return true;
}

FrameReader::Result FrameReader::ReadLarge(int fd, std::vector<std::uint8_t>& body) {
  ssize_t got;
  do {
    got = ::recv(fd, large_.data() + largeFilled_, large_.size() - largeFilled_, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return Result::Closed;
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Result::NeedMore : Result::Failed;
  largeFilled_ += static_cast<std::size_t>(got);
  if (largeFilled_ < large_.size()) return Result::NeedMore;
  body.swap(large_);
  inLarge_ = false;
  afterLarge_ = true;
  return Result::Frame;
}

FrameReader::Result FrameReader::Next(int fd, std::vector<std::uint8_t>& body) {
  if (inLarge_) return ReadLarge(fd, body);
  Result result;
  if (TakeBuffered(body, result)) return result;
  if (inLarge_) return ReadLarge(fd, body);

  // Move the unread tail to the front only when the room behind it runs short; the buffer grows
  // only when a frame needs more.
  if (start_ > 0 && buffer_.size() - end_ < kReadChunk) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() < end_ + kReadChunk) buffer_.resize(end_ + kReadChunk);
  const std::size_t room = afterLarge_ ? kReadAfterLarge : buffer_.size() - end_;
  afterLarge_ = false;
  ssize_t got;
  do {
    got = ::recv(fd, buffer_.data() + end_, room, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return Result::Closed;
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Result::NeedMore : Result::Failed;
  end_ += static_cast<std::size_t>(got);
  if (TakeBuffered(body, result)) return result;
  return Result::NeedMore;
}

}  // namespace socketlink
