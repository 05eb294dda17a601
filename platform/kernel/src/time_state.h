// A machine's system time and the conversion of kernel time-outs to host deadlines.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "kernel/types.h"

namespace kernel::detail {

class TimeState {
 public:
  TimeState();
  LONGLONG now(double scale);
  void hold(LONGLONG time);
  void release();

 private:
  std::mutex mutex_;
  LONGLONG base_;
  std::chrono::steady_clock::time_point anchor_;
  bool held_ = false;
};

// The host deadline of a kernel time-out on the calling thread's machine: nullopt for none (wait
// for ever); a time already past for 0 or a past absolute time.
std::optional<std::chrono::steady_clock::time_point> HostDeadline(const LARGE_INTEGER* timeout);

}  // namespace kernel::detail
