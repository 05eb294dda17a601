/*
 * Passes batches from the calling thread to one worker through a locked queue, and the worker
 * turns them into items in the order they came. Finish must follow the last Add and precede any
 * use of the items by the caller.
 */
#include "folder_items_feed.h"

#include "win32/threads.h"

namespace norvalis {

FolderItemsFeed::FolderItemsFeed(FolderItems& items) : items_(items) {
  // Started in the constructor's body, when the mutex, the condition and the queue already exist
  // for Run to use.
  thread_ = win32::StartThread([this] { Run(); });
}

void FolderItemsFeed::Add(std::vector<ListingEntry>&& batch) {
  {
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(batch));
  }
  changed_.notify_one();
}

void FolderItemsFeed::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_one();
  // The joinable test lets the destructor call Finish again after the caller has done so.
  if (thread_.joinable()) thread_.join();
}

void FolderItemsFeed::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !batches_.empty() || finishing_; });
    // The queue is tested rather than the flag, so batches still waiting when Finish is called are
    // worked off first.
    if (batches_.empty()) return;  // finishing, and everything is in
    const std::vector<ListingEntry> batch = std::move(batches_.front());
    batches_.pop_front();
    // Unlocked while the items are made, so that Add does not wait for a whole batch to be
    // converted.
    lock.unlock();
    for (const ListingEntry& entry : batch) items_.Add(entry);
    lock.lock();
  }
}

}  // namespace norvalis
