// A link's events reach the program's callback on a thread of their own, in the order the link
// raised them: a callback that takes its time, or never returns, holds up only the events after it,
// never the reading of the cable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "service.h"

namespace transfer::detail {

class EventThread {
 public:
  // Starts the thread on the calling thread's machine.
  explicit EventThread(std::shared_ptr<CallbackSlot> slot);
  ~EventThread() { Stop(std::chrono::steady_clock::duration::zero()); }
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  // Queues `event` behind those not yet delivered.
  void Raise(DWORD event);
  // How many events were raised so far.
  std::uint64_t Raised() const;
  // Waits until the first `count` events raised were delivered (or dropped), at most `bound`;
  // false when the bound passed first.
  bool AwaitDelivered(std::uint64_t count, std::chrono::steady_clock::duration bound) const;
  // Delivers what is queued and ends the thread, waiting at most `bound`. A callback still running
  // then is left to return by itself, and nothing after it is delivered. Called from a callback, it
  // drops what is queued and lets the thread end once the callback returns.
  void Stop(std::chrono::steady_clock::duration bound);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<DWORD> events;
    std::uint64_t raised = 0, passed = 0;  // events queued so far, and those delivered or dropped
    bool stopping = false, abandoned = false, ended = false;
  };
  static void Deliver(Queue& queue, CallbackSlot& slot);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread thread_;
};

}  // namespace transfer::detail
