// `ls` on a folder as the yardstick of listing benchmarks: run as a child with its output dropped.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "median.h"

// Runs `ls <flag> <folder>` once with its output dropped; false when it could not run or failed.
inline bool RunLsOnce(const char* flag, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string ls = "ls", option = flag, path = folder;
  char* argv[] = {ls.data(), option.data(), path.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  const bool ran = posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) == 0 && waitpid(pid, &status, 0) == pid;
  posix_spawn_file_actions_destroy(&actions);
  return ran && status == 0;
}

// Runs `ls <flag> <folder>` once per iteration and counts `entries` items each time.
inline void RunLs(benchmark::State& state, const char* flag, const std::string& folder, std::int64_t entries) {
  for (auto _ : state) {
    if (!RunLsOnce(flag, folder)) state.SkipWithError("ls failed");
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

// Times each iteration of a listing against an untimed `ls -f` of `folder` run just before it, and
// reports the median of those ratios as the counter "x_ls_f": on a shared machine the load shifts
// between benchmarks, and a pair sees nearly the same load.
class PairedWithLs {
 public:
  PairedWithLs(benchmark::State& state, std::string folder) : state_(state), folder_(std::move(folder)) {}
  ~PairedWithLs() {
    if (!ratios_.empty()) state_.counters["x_ls_f"] = Median(ratios_);
  }

  // Call first thing in an iteration: runs ls untimed, then starts the listing's clock.
  void Begin() {
    state_.PauseTiming();
    const auto before = Clock::now();
    if (!RunLsOnce("-f", folder_)) state_.SkipWithError("ls failed");
    ls_ = Clock::now() - before;
    state_.ResumeTiming();
    start_ = Clock::now();
  }
  // Call when the iteration's listing is done.
  void End() { ratios_.push_back(std::chrono::duration<double>(Clock::now() - start_) / ls_); }

 private:
  using Clock = std::chrono::steady_clock;
  benchmark::State& state_;
  std::string folder_;
  std::vector<double> ratios_;
  Clock::duration ls_{};
  Clock::time_point start_;
};
