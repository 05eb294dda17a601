/*
 * Keeps a machine's system time as a base in 100 ns units plus the host time since an anchor,
 * divided by the machine's scale. A hold freezes the base; a release moves the anchor, so time
 * goes on from the held value. Kernel time-outs go the other way, multiplied by the same scale
 * into a deadline on the host's steady clock.
 */
#include "time_state.h"

#include "kernel/simulation.h"
#include "kernel/time.h"
#include "machine_kernel.h"
#include "win32/machine.h"

namespace kernel::detail {
namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr LONGLONG kUnixEpochIn100ns = 116444736000000000LL;
// Longer host waits than this are treated as waits for ever.
constexpr auto kLongestHostWait = std::chrono::hours(24 * 365);

// A scale above 1 slows the machine: at scale 2, one host second gives 1e9 / 2 / 100 = 5,000,000
// units, half a machine second.
LONGLONG ScaledSince(std::chrono::steady_clock::time_point anchor, double scale) {
  const std::chrono::duration<double, std::nano> host = std::chrono::steady_clock::now() - anchor;
  return static_cast<LONGLONG>(host.count() / scale / 100.0);
}

double MachineScale() { return win32::Machine::current().clock().scale(); }

}  // namespace

TimeState::TimeState() : anchor_(std::chrono::steady_clock::now()) {
  const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  base_ = kUnixEpochIn100ns + sinceUnix.count() / 100;
}

LONGLONG TimeState::now(double scale) {
  std::lock_guard lock(mutex_);
  return held_ ? base_ : base_ + ScaledSince(anchor_, scale);
}

void TimeState::hold(LONGLONG time) {
  std::lock_guard lock(mutex_);
  base_ = time;
  held_ = true;
}

void TimeState::release() {
  std::lock_guard lock(mutex_);
  // Without a hold the anchor must stay, or the time run since it would be lost.
  if (!held_) return;
  held_ = false;
  anchor_ = std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point> HostDeadline(const LARGE_INTEGER* timeout) {
  const auto start = std::chrono::steady_clock::now();
  if (!timeout) return std::nullopt;
  LONGLONG relative = timeout->QuadPart;
  // Negative while the absolute time lies ahead, like a relative time-out; zero or more once it is
  // reached.
  if (relative > 0) relative = ThisMachineKernel().time.now(MachineScale()) - relative;  // absolute time
  if (relative >= 0) return start;
  const std::chrono::duration<double, std::nano> host(static_cast<double>(-relative) * 100.0 * MachineScale());
  // Compared as a double, before the cast could overflow the clock's integer count.
  if (host > kLongestHostWait) return std::nullopt;
  return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(host);
}

}  // namespace kernel::detail

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
  currentTime->QuadPart = kernel::detail::ThisMachineKernel().time.now(kernel::detail::MachineScale());
}

namespace kernel {

void SetSystemTime(LONGLONG time) { detail::ThisMachineKernel().time.hold(time); }
void ReleaseSystemTime() { detail::ThisMachineKernel().time.release(); }

}  // namespace kernel
