/*
 * Queues frames under one lock and hands them to takers, each choosing by its own classifier. Put
 * and Wake both bump the change count and notify, so spinning and sleeping takers alike look
 * again. The byte and frame totals change with the queue under the lock.
 */
#include "mailbox.h"

namespace transfer::detail {

void Mailbox::Put(Frame frame) {
  {
    auto lock = spinwait::HoldSoon(mutex_);
    // Read the size before the move below empties the body.
    bytes_ += frame.body.size();
    frames_.push_back(std::move(frame));
    count_ = frames_.size();
  }
  changes_.Bump();
  changed_.notify_all();
}

std::optional<Frame> Mailbox::Take(std::chrono::steady_clock::duration timeout, const std::function<bool()>& stop,
                                   const Classifier& classify, Waiting waiting) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  // Adding a huge timeout to now would overflow the clock, so such a wait gets no deadline.
  const bool forever = timeout >= Clock::time_point::max() - now;
  const auto deadline = forever ? Clock::time_point::max() : now + timeout;
  auto lock = spinwait::HoldSoon(mutex_);
  bool timedOut = false, spun = waiting == Waiting::Sleep, counted = false;
  struct Uncount {
    std::atomic<std::size_t>& waiting;
    const bool& counted;
    ~Uncount() {
      if (counted) --waiting;
    }
  } uncount{waiting_, counted};
  for (;;) {
    for (auto it = frames_.begin(); it != frames_.end();) {
      const Verdict verdict = classify(*it);
      if (verdict == Verdict::Keep) {
        ++it;
        continue;
      }
      // Take and Drop both remove the frame; after a Drop the scan goes on.
      Frame frame = std::move(*it);
      bytes_ -= frame.body.size();
      it = frames_.erase(it);
      count_ = frames_.size();
      if (verdict == Verdict::Take) return frame;
    }
    // Tested after the scan, so a queued frame wins over a stop or a timeout.
    if (timedOut || stop()) return std::nullopt;
    if (!counted) {
      counted = true;
      ++waiting_;
    }
    if (!spun) {
      // Answers and the next frame of a busy dialogue come quickly: look again before sleeping.
      spun = true;
      changes_.SpinUnlocked(lock);
      continue;
    }
    if (forever) {
      changed_.wait(lock);
    } else {
      timedOut = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
    }
  }
}

void Mailbox::Wake() {
  { std::lock_guard lock(mutex_); }  // a waiter between its look and its sleep sees the wake-up
  changes_.Bump();
  changed_.notify_all();
}

void Mailbox::Clear() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  bytes_ = 0;
  count_ = 0;
}

}  // namespace transfer::detail
