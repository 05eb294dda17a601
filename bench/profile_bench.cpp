// Reading one key from the largest profile the layer reads (16 MiB of the shortest lines, comments
// of one ';', the key on the last line) through GetPrivateProfileStringA, against reading the file
// alone. Goal: a read costs about what the file read costs, and its memory is the file's bytes, not a
// record per line (a profile of empty lines once took 2.2 GB and half a minute a read). Peak memory
// is reported as `peak_rss_mb`.
#include <benchmark/benchmark.h>

#include "fail_fast.h"
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_machine.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileBytes = 16 * 1024 * 1024;

// A machine whose C: holds "big.ini": a section, 16 MiB of ";" lines and the key.
class BigProfile {
 public:
  BigProfile() {
    const std::string last = "last=found\n";
    std::string text = "[A]\n";
    while (text.size() + 2 + last.size() <= kFileBytes) text += ";\n";
    text += last;
    std::ofstream(file(), std::ios::binary) << text;
  }

  fs::path file() const { return pc_.driveC() / "big.ini"; }
  win32::Machine& machine() { return pc_.machine(); }

 private:
  BenchMachine pc_{"profile-bench"};
};

BigProfile& Profile() {
  static BigProfile profile;
  return profile;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReadFileAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(Profile().file(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str().size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
  state.counters["peak_rss_mb"] = PeakRssMb();
}

void BM_ReadLastKey(benchmark::State& state) {
  win32::MachineScope scope(Profile().machine());
  char value[16];
  for (auto _ : state) {
    GetPrivateProfileStringA("A", "last", "", value, sizeof value, "C:\\big.ini");
    if (std::string(value) != "found") {
      std::fprintf(stderr, "the last key was not read\n");
      std::exit(1);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
  state.counters["peak_rss_mb"] = PeakRssMb();
}

BENCHMARK(BM_ReadFileAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLastKey)->Unit(benchmark::kMillisecond);

}  // namespace

SUITE_BENCHMARK_MAIN()
