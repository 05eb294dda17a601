/*
 * Gives each host thread its own simulated IRQL, lock counts and thread object, kept in one
 * thread-local slot that the IRQL routines read and change without a lock. IrqlAtMost is the gate
 * other routines call first: it reports a level that is too high and leaves the refusal to its
 * caller. Raising or lowering in the wrong direction is reported too, yet the new level still
 * takes effect.
 */
#include "current_thread.h"

#include <memory>
#include <string>

#include "kernel/simulation.h"

namespace kernel::detail {
namespace {

std::atomic<ULONG64> nextThreadNumber{1};

struct ThreadSlot {
  ThreadContext context{nextThreadNumber.fetch_add(1)};
  std::unique_ptr<KTHREAD> ownThread;
};

thread_local ThreadSlot slot;

}  // namespace

ThreadContext& CurrentThread() { return slot.context; }

bool IrqlAtMost(KIRQL highest, const char* routine) {
  const KIRQL irql = slot.context.irql;
  if (irql <= highest) return true;
  ReportViolation(std::string(routine) + " called at IRQL " + std::to_string(irql) + " (highest allowed " +
                  std::to_string(highest) + ")");
  return false;
}

}  // namespace kernel::detail

using kernel::detail::slot;

KIRQL KeGetCurrentIrql() { return slot.context.irql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
  if (newIrql < slot.context.irql)
    kernel::ReportViolation("KeRaiseIrql to " + std::to_string(newIrql) + " below the current " +
                            std::to_string(slot.context.irql));
  *oldIrql = slot.context.irql;
  slot.context.irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
  if (newIrql > slot.context.irql)
    kernel::ReportViolation("KeLowerIrql to " + std::to_string(newIrql) + " above the current " +
                            std::to_string(slot.context.irql));
  slot.context.irql = newIrql;
}

PKTHREAD KeGetCurrentThread() {
  auto& context = slot.context;
  // An object set here earlier wins. Otherwise the first call makes one, owned by the slot, so its
  // pointer is good only until the thread ends.
  if (!context.thread) {
    slot.ownThread.reset(new KTHREAD{context.number, kDefaultSystemThreadPriority, false});
    context.thread = slot.ownThread.get();
  }
  return context.thread;
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
  return thread->Priority.exchange(priority);
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) { return thread->Priority.load(); }
