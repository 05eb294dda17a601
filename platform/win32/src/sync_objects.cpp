// Event, mutex and semaphore state, and the record of mutexes each thread owns.
#include "sync_objects.h"

#include "win32/sync.h"
#include "win32/threads.h"

namespace win32::detail {
namespace {

// The mutexes one thread owns. Its destructor runs when any thread exits, so even a thread the
// layer did not start abandons what it holds.
struct HeldMutexes {
  DWORD owner = 0;
  std::vector<std::weak_ptr<MutexObject>> mutexes;

  ~HeldMutexes() { abandonAll(); }

  void abandonAll() {
    auto owned = std::move(mutexes);
    mutexes.clear();
    for (auto& weak : owned)
      if (auto mutex = weak.lock()) mutex->abandon(owner);
  }

  void forget(const MutexObject* mutex) {
    std::erase_if(mutexes, [mutex](const std::weak_ptr<MutexObject>& weak) {
      auto held = weak.lock();
      return !held || held.get() == mutex;
    });
  }
};

thread_local HeldMutexes heldMutexes;

}  // namespace

void EventObject::set() {
  std::lock_guard lock(SyncLock());
  signalled_ = true;
  wakeWaiters();
}

void EventObject::reset() {
  std::lock_guard lock(SyncLock());
  signalled_ = false;
}

void MutexObject::takeInitialOwnership() {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard lock(SyncLock());
  acquire(self);
}

bool MutexObject::acquire(DWORD threadId) {
  if (owner_ == threadId) {
    ++recursion_;
    return false;
  }
  // Only the thread itself acquires (through its own wait), so its record is the one to update.
  owner_ = threadId;
  recursion_ = 1;
  heldMutexes.owner = threadId;
  heldMutexes.mutexes.push_back(weak_from_this());
  const bool wasAbandoned = abandoned_;
  abandoned_ = false;
  return wasAbandoned;
}

bool MutexObject::release() {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard lock(SyncLock());
  if (owner_ != self || recursion_ == 0) return false;
  if (--recursion_ == 0) {
    owner_ = 0;
    heldMutexes.forget(this);
    wakeWaiters();
  }
  return true;
}

void MutexObject::abandon(DWORD threadId) {
  std::lock_guard lock(SyncLock());
  if (owner_ != threadId) return;
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  wakeWaiters();
}

bool SemaphoreObject::release(LONG releaseCount, LONG& previous) {
  std::lock_guard lock(SyncLock());
  previous = count_;
  if (releaseCount > maximum_ - count_) return false;
  count_ += releaseCount;
  wakeWaiters();
  return true;
}

void AbandonHeldMutexes() { heldMutexes.abandonAll(); }

}  // namespace win32::detail
