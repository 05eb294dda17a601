// Frames waiting for a reader: a server's inbox, or the replies a caller waits for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "spinwait/spin_wait.h"
#include "wire.h"

namespace transfer::detail {

struct Frame {
  std::uint64_t session = 0;  // the peer session it came in
  FrameType type{};
  std::vector<std::uint8_t> body;  // the whole frame: the type byte, then the payload
  std::span<const std::uint8_t> payload() const {
    return body.empty() ? std::span<const std::uint8_t>() : std::span(body).subspan(1);
  }
  bool endOfSession = false;  // a marker, not a frame: the peer session ended
  std::uint64_t eventsBefore = 0;  // link events raised before it arrived
};

class Mailbox {
 public:
  enum class Verdict { Take, Keep, Drop };
  using Classifier = std::function<Verdict(const Frame&)>;

  void Put(Frame frame);
  // How a taker waits: looking a while before it sleeps, for an answer it waits on, or sleeping at
  // once, for a sender waiting on room in its window, which a late wake-up does not slow down.
  enum class Waiting { Spin, Sleep };
  // The first frame `classify` takes (dropping the stale ones it names), once one is queued; nothing
  // when `stop` turns true (checked whenever the mailbox is woken) or `timeout` of host time passes.
  std::optional<Frame> Take(std::chrono::steady_clock::duration timeout, const std::function<bool()>& stop,
                            const Classifier& classify, Waiting waiting = Waiting::Spin);
  // Makes waiters look at their stop condition again.
  void Wake();
  void Clear();
  // What is queued, read without the lock: for limits, which a frame more or less does not upset.
  std::size_t Count() const { return count_.load(std::memory_order_relaxed); }
  std::size_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // Takers that looked, found nothing and wait now (for tests that act while a taker waits).
  std::size_t WaitingTakers() const { return waiting_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  spinwait::ChangeCount changes_;  // puts and wakes
  std::deque<Frame> frames_;
  std::atomic<std::size_t> bytes_{0}, count_{0};  // changed under the lock
  std::atomic<std::size_t> waiting_{0};
};

inline Mailbox::Verdict TakeAny(const Frame&) { return Mailbox::Verdict::Take; }

}  // namespace transfer::detail
