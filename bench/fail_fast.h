// Benchmarks end at their first failure: the failed run is reported with its reason and no figure,
// nothing after it runs, no summary is printed and the program exits with 1. A set-up that throws
// ends the program the same way.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The console reporter that stops the run at the first failed benchmark, once it was reported.
class FailFastReporter : public benchmark::ConsoleReporter {
 public:
  FailFastReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) throw std::runtime_error(run.benchmark_name() + ": " + run.error_message);
    }
  }
};

// Runs the benchmarks the command line chose through `reporter`; false, with the reason on stderr,
// at the first failure, and then the caller prints no summary.
inline bool RunBenchmarks(FailFastReporter& reporter) {
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return true;
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark failed: %s\n", failure.what());
    return false;
  }
}

// The whole of main() for a benchmark without a summary of its own.
inline int RunBenchmarkProgram(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FailFastReporter reporter;
  const bool ok = RunBenchmarks(reporter);
  benchmark::Shutdown();
  return ok ? 0 : 1;
}

}  // namespace bench

#define SUITE_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return bench::RunBenchmarkProgram(argc, argv); }
