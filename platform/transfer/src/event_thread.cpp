/*
 * Hands link events to the program's callback from a separate thread. Raise queues an event and
 * counts it, Deliver takes events out in order and counts them as passed, and AwaitDelivered waits
 * until that second count reaches a given number. They share one Queue under its mutex, and Stop
 * either joins the thread or detaches it.
 */
#include "event_thread.h"

#include "win32/threads.h"

namespace transfer::detail {

EventThread::EventThread(std::shared_ptr<CallbackSlot> slot) {
  // The thread owns what it touches, so one left behind in a callback stays safe once it returns.
  thread_ = win32::StartThread([queue = queue_, slot = std::move(slot)] { Deliver(*queue, *slot); });
}

void EventThread::Deliver(Queue& queue, CallbackSlot& slot) {
  std::unique_lock lock(queue.mutex);
  for (;;) {
    queue.changed.wait(lock, [&] { return queue.stopping || !queue.events.empty(); });
    // Stopping alone does not end the loop: queued events are still delivered until the queue is
    // empty or abandoned.
    if (queue.abandoned || queue.events.empty()) break;
    const DWORD event = queue.events.front();
    queue.events.pop_front();
    // The callback runs unlocked, so Raise can go on queueing meanwhile.
    lock.unlock();
    RaiseEvent(slot, event);
    lock.lock();
    ++queue.passed;
    queue.changed.notify_all();
  }
  queue.ended = true;
  queue.passed = queue.raised;  // what is left is dropped
  queue.changed.notify_all();
}

void EventThread::Raise(DWORD event) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->events.push_back(event);
    ++queue_->raised;
  }
  queue_->changed.notify_all();
}

std::uint64_t EventThread::Raised() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->raised;
}

bool EventThread::AwaitDelivered(std::uint64_t count, std::chrono::steady_clock::duration bound) const {
  std::unique_lock lock(queue_->mutex);
  return queue_->changed.wait_for(lock, bound, [&] { return queue_->passed >= count || queue_->abandoned; });
}

void EventThread::Stop(std::chrono::steady_clock::duration bound) {
  if (!thread_.joinable()) return;
  std::unique_lock lock(queue_->mutex);
  queue_->stopping = true;
  queue_->changed.notify_all();
  // A thread cannot join itself, so a Stop made from the callback detaches instead.
  const bool fromCallback = thread_.get_id() == std::this_thread::get_id();
  if (fromCallback || !queue_->changed.wait_for(lock, bound, [&] { return queue_->ended; })) {
    queue_->abandoned = true;
    queue_->events.clear();
    lock.unlock();
    thread_.detach();
    return;
  }
  lock.unlock();
  thread_.join();
}

}  // namespace transfer::detail
