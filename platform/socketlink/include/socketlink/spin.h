// poll(2) for a busy link: the next frame usually comes within microseconds, so look a while
// before sleeping.
#pragma once

#include <poll.h>

#include <chrono>

#include "spinwait/spin_wait.h"

namespace socketlink {

// poll(2) that first looks at the descriptors without sleeping for up to `budget`. Same results.
int PollSpinning(pollfd* fds, nfds_t count, int timeoutMs, std::chrono::nanoseconds budget = spinwait::kBudget);

}  // namespace socketlink
