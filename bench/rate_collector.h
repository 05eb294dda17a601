// A console reporter that also keeps every run's items per second by benchmark name, for the
// closing note a benchmark prints after its runs.
#pragma once

#include <benchmark/benchmark.h>

#include "fail_fast.h"

#include <map>
#include <string>
#include <vector>

namespace bench {

class RateCollector : public FailFastReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred) {
        const auto found = run.counters.find("items_per_second");
        if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value;
      }
    FailFastReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace bench
