// Waiting for objects, Sleep and GetTickCount, all on the calling thread's machine clock.
#include <algorithm>
#include <chrono>
#include <optional>

#include "spinwait/spin_wait.h"
#include "waitable.h"
#include "win32/machine.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace win32::detail {

std::mutex& SyncLock() {
  static auto* lock = new std::mutex;  // never destroyed: threads may still wait at exit
  return *lock;
}

namespace {

// Index of the object that satisfied the wait, and whether it was an abandoned mutex.
struct Satisfied {
  DWORD index;
  bool abandoned;
};

std::optional<Satisfied> trySatisfy(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                                    DWORD threadId) {
  if (!waitAll) {
    for (DWORD i = 0; i < objects.size(); ++i)
      if (objects[i]->signalled(threadId)) return Satisfied{i, objects[i]->acquire(threadId)};
    return std::nullopt;
  }
  for (const auto& object : objects)
    if (!object->signalled(threadId)) return std::nullopt;
  std::optional<Satisfied> result = Satisfied{0, false};
  for (DWORD i = 0; i < objects.size(); ++i)
    if (objects[i]->acquire(threadId) && !result->abandoned) result = Satisfied{i, true};
  return result;
}

DWORD waitFor(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
  using std::chrono::steady_clock;
  const DWORD threadId = GetCurrentThreadId();
  std::optional<steady_clock::time_point> deadline;
  // A poll needs no clock: a thread without a machine can poll without making the process default.
  if (milliseconds == 0)
    deadline = steady_clock::now();
  else if (milliseconds != INFINITE)
    deadline = steady_clock::now() + Machine::current().clock().toHost(milliseconds);

  std::unique_lock lock(SyncLock());
  Waiter waiter;
  for (const auto& object : objects) object->addWaiter(&waiter);
  DWORD result = WAIT_TIMEOUT;
  bool spun = milliseconds == 0;
  for (;;) {
    if (auto satisfied = trySatisfy(objects, waitAll, threadId)) {
      result = (satisfied->abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + satisfied->index;
      break;
    }
    if (!spun) {
      // A reply is often a few microseconds away: look for the signal a while before sleeping.
      spun = true;
      lock.unlock();
      spinwait::SpinUntil([&] { return waiter.poked.load(std::memory_order_acquire); });
      lock.lock();
      continue;
    }
    if (!deadline) {
      waiter.wake.wait(lock);
    } else if (waiter.wake.wait_until(lock, *deadline) == std::cv_status::timeout &&
               steady_clock::now() >= *deadline) {
      // One last look: the object may have been signalled just as the time ran out.
      if (auto satisfied = trySatisfy(objects, waitAll, threadId))
        result = (satisfied->abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + satisfied->index;
      break;
    }
  }
  for (const auto& object : objects) object->removeWaiter(&waiter);
  return result;
}

std::shared_ptr<Waitable> waitableOf(HANDLE handle) { return LookupHandleAs<Waitable>(handle); }

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = waitableOf(handle);
  if (!object) {
    SetError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return waitFor({object}, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = waitableOf(handles[i]);
    if (!object) {
      SetError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Waiting for all of one object twice cannot be satisfied the way the caller means.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  return waitFor(objects, waitAll != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  const auto& clock = win32::Machine::current().clock();
  if (milliseconds != INFINITE) return clock.sleep(milliseconds);
  for (;;) clock.sleep(24 * 60 * 60 * 1000);
}

DWORD GetTickCount() { return static_cast<DWORD>(win32::Machine::current().clock().elapsedMs()); }

}  // extern "C"

DWORD win32::ThreadsWaitingFor(HANDLE object) {
  const auto waitable = waitableOf(object);
  if (!waitable) return 0;
  std::lock_guard lock(SyncLock());
  return static_cast<DWORD>(waitable->waiterCount());
}
