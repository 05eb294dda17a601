// Turns a remote listing's batches into pane items on a thread of its own, in the order they came,
// while the user-interface thread goes on reading the next batch from the cable: making 100,000
// items takes about as long as receiving them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "norvalis/listing_batch.h"
#include "norvalis/pane_texts.h"

namespace norvalis {

class FolderItemsFeed {
 public:
  explicit FolderItemsFeed(FolderItems& items);
  ~FolderItemsFeed() { Finish(); }
  FolderItemsFeed(const FolderItemsFeed&) = delete;
  FolderItemsFeed& operator=(const FolderItemsFeed&) = delete;

  void Add(std::vector<ListingEntry>&& batch);
  // Waits until every batch is in the items; they are the caller's again afterwards.
  void Finish();

 private:
  void Run();

  FolderItems& items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<ListingEntry>> batches_;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace norvalis
