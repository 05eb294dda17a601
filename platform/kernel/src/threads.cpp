/*
 * Runs kernel system threads as host threads and tracks them until they have ended and their
 * handles are closed. PsCreateSystemThread leads to create, whose host thread calls the start
 * routine, checks the state it leaves behind and marks the record as ended. A record is dropped
 * only when its thread has stopped and no handle refers to it. One mutex guards the thread list,
 * the handle table and the failure counters. The functions at the end let a test inspect threads,
 * wait for them or make their creation fail.
 */
#include "threads_state.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "io_state.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "violation.h"
#include "win32/threads.h"

namespace kernel::detail {
namespace {

// Thrown by PsTerminateSystemThread and caught where the thread began.
struct ThreadExit {};

// Runs on the ending thread after its routine has unwound, so locks released by destructors do not
// count. The checks are independent; one thread can be reported for all three.
void CheckThreadEnd(const ThreadContext& context) {
  if (context.irql != PASSIVE_LEVEL)
    ReportViolation("a system thread ended at IRQL " + std::to_string(context.irql));
  if (context.spinLocksHeld != 0)
    ReportViolation("a system thread ended holding " + std::to_string(context.spinLocksHeld) + " spin lock(s)");
  if (context.mutexesHeld != 0)
    ReportViolation("a system thread ended holding " + std::to_string(context.mutexesHeld) + " kernel mutex(es)");
}

}  // namespace

ThreadsState::~ThreadsState() {
  std::unique_lock lock(mutex_);
  // A thread still running would go on to use this object, so teardown treats it as fatal.
  const auto stillRunning = std::count_if(threads_.begin(), threads_.end(), [](auto& t) { return t->running; });
  if (stillRunning != 0)
    FatalViolation(std::to_string(stillRunning) + " system thread(s) still running at machine teardown");
  for (auto& thread : threads_)
    if (thread->host.joinable()) thread->host.join();
}

NTSTATUS ThreadsState::create(PHANDLE handle, PKSTART_ROUTINE start, PVOID context) {
  std::lock_guard lock(mutex_);
  reapLocked();
  // Skips failAfter_ creations, then fails failCount_ of them. With 2 and 1, two calls get past
  // this check, the third fails and the fourth gets past again.
  if (failAfter_ > 0) {
    --failAfter_;
  } else if (failCount_ > 0) {
    --failCount_;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  auto thread = std::make_shared<SystemThread>();
  thread->object.Number = 0;
  thread->object.Priority = kDefaultSystemThreadPriority;
  thread->object.System = true;
  thread->start = start;
  thread->context = context;
  try {
    // The new thread may finish before it is in the list. It then waits in ended for the mutex
    // held here, so its record is registered before it is marked as stopped.
    thread->host = win32::StartThread([this, thread] {
      ThreadContext& self = CurrentThread();
      thread->object.Number = self.number;
      self.thread = &thread->object;
      try {
        thread->start(thread->context);
      } catch (const ThreadExit&) {
      }
      CheckThreadEnd(self);
      self.thread = nullptr;
      // Must be the last use of this object on the thread.
      ended(*thread);
    });
  } catch (const std::system_error&) {
    // Nothing has been registered yet, so the failed record simply goes away.
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  threads_.push_back(thread);
  if (handle) {
    // Values only grow, so a closed handle's value is not given to a later thread.
    lastHandle_ += 4;
    *handle = reinterpret_cast<HANDLE>(lastHandle_);
    handles_.emplace(*handle, thread);
    ++thread->handles;
  }
  return STATUS_SUCCESS;
}

void ThreadsState::ended(SystemThread& thread) {
  std::lock_guard lock(mutex_);
  thread.running = false;
  ended_.notify_all();  // under the lock: the state may be torn down as soon as it is released
}

// Closing a handle does not stop the thread; it only lets the record go once the thread has ended.
NTSTATUS ThreadsState::close(HANDLE handle) {
  std::lock_guard lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) {
    ReportViolation("ZwClose of a handle that is not open");
    return STATUS_INVALID_HANDLE;
  }
  --found->second->handles;
  handles_.erase(found);
  reapLocked();
  return STATUS_SUCCESS;
}

// The caller must hold mutex_. Running threads and ended ones with an open handle are kept.
void ThreadsState::reapLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    SystemThread& thread = **it;
    if (thread.running || thread.handles > 0) {
      ++it;
      continue;
    }
    if (thread.host.joinable()) thread.host.join();  // it has ended: returns at once
    it = threads_.erase(it);
  }
}

// Overwrites the earlier setting, so two zeros turn the failures off.
void ThreadsState::failCreation(std::size_t after, std::size_t count) {
  std::lock_guard lock(mutex_);
  failAfter_ = after;
  failCount_ = count;
}

std::vector<kernel::SystemThreadInfo> ThreadsState::describe() {
  std::lock_guard lock(mutex_);
  // After this, an ended thread is listed only if a handle to it is still open.
  reapLocked();
  std::vector<kernel::SystemThreadInfo> infos;
  for (const auto& thread : threads_)
    infos.push_back({thread->start, thread->context, thread->object.Priority.load(), thread->running});
  return infos;
}

std::size_t ThreadsState::running() {
  std::lock_guard lock(mutex_);
  return std::count_if(threads_.begin(), threads_.end(), [](auto& t) { return t->running; });
}

// False means the host timeout passed with a thread still running.
bool ThreadsState::waitUntilNoneRuns(std::chrono::milliseconds hostTimeout) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, hostTimeout, [this] {
    return std::none_of(threads_.begin(), threads_.end(), [](auto& t) { return t->running; });
  });
}

std::size_t ThreadsState::openHandles() {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

}  // namespace kernel::detail

using kernel::detail::ThisMachineKernel;

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG /*desiredAccess*/, OBJECT_ATTRIBUTES* /*objectAttributes*/,
                              HANDLE /*processHandle*/, CLIENT_ID* /*clientId*/, PKSTART_ROUTINE startRoutine,
                              PVOID startContext) {
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread")) return STATUS_UNSUCCESSFUL;
  return ThisMachineKernel().threads.create(threadHandle, startRoutine, startContext);
}

void PsTerminateSystemThread(NTSTATUS /*exitStatus*/) {
  const auto& self = kernel::detail::CurrentThread();
  // The System flag is set by create, so a thread started any other way is rejected.
  if (!self.thread || !self.thread->System)
    kernel::detail::FatalViolation("PsTerminateSystemThread called outside a system thread");
  // Unwinds the start routine so its destructors run. The routine must not swallow this with a
  // catch-all handler, or the thread would carry on.
  throw kernel::detail::ThreadExit{};
}

NTSTATUS ZwClose(HANDLE handle) {
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "ZwClose")) return STATUS_UNSUCCESSFUL;
  // Registry keys are tried first; a handle that is neither a key nor a thread is reported by
  // ThreadsState::close.
  if (kernel::detail::CloseKeyHandle(handle)) return STATUS_SUCCESS;
  return ThisMachineKernel().threads.close(handle);
}

namespace kernel {

void FailThreadCreation(std::size_t after, std::size_t count) {
  detail::ThisMachineKernel().threads.failCreation(after, count);
}

std::vector<SystemThreadInfo> SystemThreads() { return detail::ThisMachineKernel().threads.describe(); }

std::size_t RunningSystemThreadCount() { return detail::ThisMachineKernel().threads.running(); }

bool WaitForSystemThreads(std::chrono::milliseconds hostTimeout) {
  return detail::ThisMachineKernel().threads.waitUntilNoneRuns(hostTimeout);
}

}  // namespace kernel
