// Events, mutexes and semaphores. State changes take SyncLock(); the Waitable members are called
// with it held.
#pragma once

#include <memory>

#include "waitable.h"

namespace win32::detail {

class EventObject : public Waitable {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void set();
  void reset();

  bool signalled(DWORD) const override { return signalled_; }
  bool acquire(DWORD) override {
    if (!manualReset_) signalled_ = false;
    return false;
  }

 private:
  const bool manualReset_;
  bool signalled_;
};

// Recursive and owner-aware. When the owning thread ends without releasing it, the mutex is
// abandoned: the next thread to take it learns so from its wait result.
class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
 public:
  // Takes ownership for the calling thread (a mutex created owned).
  void takeInitialOwnership();
  // False when the calling thread does not own the mutex.
  bool release();
  // The owner `threadId` ended holding the mutex.
  void abandon(DWORD threadId);

  bool signalled(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  bool acquire(DWORD threadId) override;

 private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

class SemaphoreObject : public Waitable {
 public:
  SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

  // False when the count would pass the maximum; `previous` gets the count before the release.
  bool release(LONG releaseCount, LONG& previous);

  bool signalled(DWORD) const override { return count_ > 0; }
  bool acquire(DWORD) override {
    --count_;
    return false;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

}  // namespace win32::detail

namespace win32::detail {

// Marks every mutex the calling thread still owns abandoned. A thread started through the layer
// calls this before its handle is signalled; any other thread does it as it exits.
void AbandonHeldMutexes();

}  // namespace win32::detail
