// A machine's system threads and their handles.
#pragma once

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "current_thread.h"
#include "kernel/simulation.h"

namespace kernel::detail {

struct SystemThread {
  KTHREAD object;
  PKSTART_ROUTINE start;
  PVOID context;
  std::thread host;
  bool running = true;
  int handles = 0;
};

class ThreadsState {
 public:
  ~ThreadsState();  // a thread still running is fatal: it would outlive its machine

  NTSTATUS create(PHANDLE handle, PKSTART_ROUTINE start, PVOID context);
  NTSTATUS close(HANDLE handle);
  void failCreation(std::size_t after, std::size_t count);
  // Taken under the lock: `running` changes as threads end.
  std::vector<kernel::SystemThreadInfo> describe();
  std::size_t running();
  bool waitUntilNoneRuns(std::chrono::milliseconds hostTimeout);
  std::size_t openHandles();

 private:
  void ended(SystemThread& thread);
  void reapLocked();

  std::mutex mutex_;
  std::condition_variable ended_;
  std::list<std::shared_ptr<SystemThread>> threads_;
  std::map<HANDLE, std::shared_ptr<SystemThread>> handles_;
  ULONG_PTR lastHandle_ = 0;
  std::size_t failAfter_ = 0;
  std::size_t failCount_ = 0;
};

}  // namespace kernel::detail
