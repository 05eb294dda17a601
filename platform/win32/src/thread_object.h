// The waitable object behind a thread handle: signalled when the thread ends.
#pragma once

#include "waitable.h"
#include "win32/threads.h"

namespace win32::detail {

class ThreadObject : public Waitable {
 public:
  explicit ThreadObject(DWORD id, DWORD suspendCount = 0) : id_(id), suspendCount_(suspendCount) {}

  DWORD id() const { return id_; }

  // The members below take SyncLock() themselves.
  void waitUntilResumed();
  // The previous suspend count.
  DWORD resume();
  void finish(DWORD exitCode);
  DWORD exitCode() const;
  int priority() const;
  void setPriority(int priority);

  bool signalled(DWORD) const override { return ended_; }
  bool acquire(DWORD) override { return false; }

 private:
  const DWORD id_;
  DWORD suspendCount_;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  int priority_ = THREAD_PRIORITY_NORMAL;
  std::condition_variable resumed_;
};

}  // namespace win32::detail
