// Threads started through the layer: they run on their creator's machine, their handles are
// waitable, and whatever mutexes they still own when they end are abandoned.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <system_error>

#include "current_thread.h"
#include "sync_objects.h"
#include "thread_object.h"
#include "win32/machine.h"

namespace win32::detail {
namespace {

// Gives each thread an object holding its id, suspend count, priority and exit code, and lets
// handles reach that object. CreateThread and StartThread both make the object first and then run
// the body through runAsLayerThread, which adopts it, waits for a resume, runs the body and
// publishes the exit code. The thread-local pointer is how a running thread finds its own object,
// while the object's changing state is guarded by SyncLock().
thread_local std::shared_ptr<ThreadObject> currentThread;

// Runs `body` as a thread of the layer: on `machine` (when the creator had one), as `self`.
template <class Body>
void runAsLayerThread(Machine* machine, const std::shared_ptr<ThreadObject>& self, Body&& body) {
  std::optional<MachineScope> scope;
  if (machine) scope.emplace(*machine);
  // Adoption comes before the body, so GetCurrentThreadId inside it returns the id its creator was
  // given.
  AdoptThreadObject(self);
  self->waitUntilResumed();
  const DWORD exitCode = body();
  // Mutexes are abandoned before the handle is signalled, so a waiter woken by the thread's end
  // does not find them still owned by it.
  AbandonHeldMutexes();
  self->finish(exitCode);
}

}  // namespace

DWORD NewThreadId() {
  static std::atomic<DWORD> next{1};
  // The ids run 4, 8, 12 and so on. Zero must stay unused because MutexObject takes owner 0 to
  // mean free.
  return next.fetch_add(1) * 4;  // Windows thread ids are multiples of 4; never 0
}

void AdoptThreadObject(std::shared_ptr<ThreadObject> self) { currentThread = std::move(self); }

// A thread that was not started here gets its object on first use and keeps it, so its id stays
// the same from call to call.
std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!currentThread) currentThread = std::make_shared<ThreadObject>(NewThreadId());
  return currentThread;
}

// The same constant serves every thread and stands for whichever one uses it.
HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

void ThreadObject::waitUntilResumed() {
  std::unique_lock lock(SyncLock());
  // The count is tested before sleeping, so a resume that arrives before this wait is not lost.
  resumed_.wait(lock, [this] { return suspendCount_ == 0; });
}

// With a count of 1 this returns 1 and lets the thread go; with 0 it returns 0 and changes
// nothing.
DWORD ThreadObject::resume() {
  std::lock_guard lock(SyncLock());
  const DWORD previous = suspendCount_;
  if (suspendCount_ > 0 && --suspendCount_ == 0) resumed_.notify_all();
  return previous;
}

void ThreadObject::finish(DWORD exitCode) {
  std::lock_guard lock(SyncLock());
  // The code is stored under the same lock that sets `ended_`, so whoever sees the thread ended
  // also sees its final exit code.
  exitCode_ = exitCode;
  ended_ = true;
  wakeWaiters();
}

DWORD ThreadObject::exitCode() const {
  std::lock_guard lock(SyncLock());
  return exitCode_;
}

int ThreadObject::priority() const {
  std::lock_guard lock(SyncLock());
  return priority_;
}

void ThreadObject::setPriority(int priority) {
  std::lock_guard lock(SyncLock());
  priority_ = priority;
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

// Sets the last error itself, so callers only have to return their own failure value.
std::shared_ptr<ThreadObject> threadOf(HANDLE handle) {
  auto thread = LookupHandleAs<ThreadObject>(handle);
  if (!thread) SetError(ERROR_INVALID_HANDLE);
  return thread;
}

}  // namespace

extern "C" {

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A suspended thread starts with count 1 and does exist on the host, but blocks in
  // waitUntilResumed until ResumeThread.
  auto self = std::make_shared<ThreadObject>(NewThreadId(), (creationFlags & CREATE_SUSPENDED) ? 1 : 0);
  // Fetched on the creating thread, whose machine the new thread is to join.
  win32::Machine* machine = win32::threadMachine();
  try {
    // The thread is detached and holds its own reference to `self`, so the object outlives a
    // handle closed early.
    std::thread([machine, self, start, parameter] {
      runAsLayerThread(machine, self, [&] { return start(parameter); });
    }).detach();
  } catch (const std::system_error&) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = self->id();
  return InsertHandle(self);
}

DWORD ResumeThread(HANDLE thread) {
  auto object = threadOf(thread);
  return object ? object->resume() : static_cast<DWORD>(-1);
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto object = threadOf(thread);
  if (!object) return FALSE;
  if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Kept for the program to read back; the host scheduler is left alone.
  object->setPriority(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto object = threadOf(thread);
  return object ? object->priority() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = threadOf(thread);
  if (!object || !exitCode) {
    // A bad handle has already set its error in threadOf; only the null pointer needs one here.
    if (object) SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->exitCode();
  return TRUE;
}

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle(); }

DWORD GetCurrentThreadId() { return CurrentThreadObject()->id(); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

}  // extern "C"

namespace win32 {

// The caller must join or detach the returned thread. A failed start throws std::system_error
// here, unlike in CreateThread.
std::thread StartThread(std::function<void()> body) {
  auto self = std::make_shared<ThreadObject>(NewThreadId());
  Machine* machine = threadMachine();
  return std::thread([machine, self, body = std::move(body)] {
    runAsLayerThread(machine, self, [&] {
      body();
      return DWORD{0};
    });
  });
}

}  // namespace win32
