/*
 * Passes kernel violations to one replaceable handler shared by the whole process, and prints them
 * and aborts when none is set. The fatal variant aborts even if the handler returns.
 */
#include "violation.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kernel/simulation.h"

namespace kernel {
namespace {

struct HandlerSlot {
  std::mutex mutex;
  ViolationHandler handler;
};

HandlerSlot& Slot() {
  static auto* slot = new HandlerSlot;  // never destroyed: threads may report during static teardown
  return *slot;
}

}  // namespace

ViolationHandler SetViolationHandler(ViolationHandler handler) {
  std::lock_guard lock(Slot().mutex);
  std::swap(Slot().handler, handler);
  return handler;
}

void ReportViolation(const std::string& text) {
  ViolationHandler handler;
  {
    // The handler is copied out and called without the lock, so it can replace the handler or
    // report again without deadlocking.
    std::lock_guard lock(Slot().mutex);
    handler = Slot().handler;
  }
  if (handler) {
    handler(text);
    return;
  }
  std::fprintf(stderr, "kernel violation: %s\n", text.c_str());
  std::abort();
}

namespace detail {

void FatalViolation(const std::string& text) {
  ReportViolation(text);
  std::fprintf(stderr, "kernel violation (cannot go on): %s\n", text.c_str());
  std::abort();
}

}  // namespace detail
}  // namespace kernel
