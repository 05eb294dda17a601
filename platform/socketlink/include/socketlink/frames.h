// Whole frames on a stream socket: a u32 little-endian body length, then the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

struct iovec;

namespace socketlink {

constexpr std::size_t kFrameHeaderBytes = 4;

// Writes one frame whose body is `parts` back to back. Blocks until the socket took all of it; false
// when the stream broke, after which the link is unusable. Never raises SIGPIPE. Writers of one
// stream must be serialised by the caller so frames do not interleave.
bool WriteFrame(int fd, std::span<const std::span<const std::uint8_t>> parts);
inline bool WriteFrame(int fd, std::initializer_list<std::span<const std::uint8_t>> parts) {
  return WriteFrame(fd, std::span<const std::span<const std::uint8_t>>(parts.begin(), parts.size()));
}

// Sends `count` pieces back to back in as few calls as the socket allows, continuing a piece the
// socket took only part of. The pieces are used up. Same blocking and failure rules as WriteFrame.
bool SendPieces(int fd, iovec* pieces, std::size_t count);

// Splits what a stream delivers into frames; meant for a poll loop on the reading thread.
class FrameReader {
 public:
  enum class Result {
    Frame,      // `body` holds the next frame
    NeedMore,   // nothing whole yet: wait until the socket is readable
    Closed,     // the other side closed (possibly mid-frame)
    Oversized,  // a length above the bound: the stream carries garbage
    Failed,     // the socket reported an error
  };

  explicit FrameReader(std::size_t maxBody) : maxBody_(maxBody) {}

  // Hands out a frame already buffered, else reads what the socket holds now (never blocks) and
  // tries again.
  Result Next(int fd, std::vector<std::uint8_t>& body);

 private:
  bool TakeBuffered(std::vector<std::uint8_t>& body, Result& result);
  Result ReadLarge(int fd, std::vector<std::uint8_t>& body);

  std::size_t maxBody_;
  // A large frame is received straight into its own body, without passing through the buffer.
  std::vector<std::uint8_t> large_;
  std::size_t largeFilled_ = 0;
  bool inLarge_ = false;
  bool afterLarge_ = false;  // the last frame was a large one
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last received byte
};

}  // namespace socketlink
