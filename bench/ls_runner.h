// `ls` on a folder as the yardstick of listing benchmarks: run as a child with its output dropped.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// Runs `ls <flag> <folder>` once per iteration and counts `entries` items each time.
inline void RunLs(benchmark::State& state, const char* flag, const std::string& folder, std::int64_t entries) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    std::string ls = "ls", option = flag, path = folder;
    char* argv[] = {ls.data(), option.data(), path.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid || status != 0)
      state.SkipWithError("ls failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * entries);
}
