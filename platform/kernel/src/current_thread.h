// What the kernel keeps per host thread: its number, IRQL, held locks and thread object.
#pragma once

#include <atomic>

#include "kernel/irql.h"
#include "kernel/threads.h"

struct KTHREAD {
  ULONG64 Number;
  std::atomic<KPRIORITY> Priority;
  bool System;
};

namespace kernel::detail {

struct ThreadContext {
  ULONG64 number;  // unique in the process, never 0
  KIRQL irql = PASSIVE_LEVEL;
  int spinLocksHeld = 0;
  int mutexesHeld = 0;
  KTHREAD* thread = nullptr;  // a system thread's object, else this thread's own (made on demand)
};

ThreadContext& CurrentThread();
// Reports a violation naming `routine` when the calling thread's IRQL is above `highest`.
bool IrqlAtMost(KIRQL highest, const char* routine);

}  // namespace kernel::detail
