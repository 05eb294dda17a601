/*
 * Looks at the descriptors with zero-timeout polls for a short budget, then sleeps in poll for
 * whatever remains of the caller's timeout.
 */
#include "socketlink/spin.h"

namespace socketlink {

int PollSpinning(pollfd* fds, nfds_t count, int timeoutMs, std::chrono::nanoseconds budget) {
  int ready = 0;
  const auto start = std::chrono::steady_clock::now();
  const bool found = spinwait::SpinUntil([&] { return (ready = ::poll(fds, count, 0)) != 0; }, budget);
  if (found || timeoutMs == 0) return ready;
  if (timeoutMs > 0) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Of 10 ms asked with 3 spent, 7 remain; a negative timeout skips this and waits without
    // limit.
    timeoutMs = spent.count() >= timeoutMs ? 0 : timeoutMs - int(spent.count());
  }
  return ::poll(fds, count, timeoutMs);
}

}  // namespace socketlink
