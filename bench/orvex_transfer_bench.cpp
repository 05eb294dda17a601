// Orvex's multi-file transfer engine against `cp -r`, with machine A in this process (the engine,
// headless) and machine B the command_peer program, both machines' drives on one disk:
// - a tree of ORVEX_TRANSFER_MIB MiB (default 1024: one large file, a quarter in small files in
//   folders) uploaded from A to B;
// - the same tree downloaded from B into a new folder of A;
// each against `cp -r` of the tree. Goal: at least half the speed of cp. The closing lines give
// MB/s and the ratios to cp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command/usbcmd.h"
#include "command_pcs.h"
#include "fail_fast.h"
#include "orvex_headless_engine.h"
#include "pattern_file.h"
#include "testing/child_process.h"
#include "transfer_calls.h"
#include "transfer_testing/two_pcs.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 8;
constexpr int kFilesPerFolder = 32;
constexpr auto kNoBound = std::chrono::hours(24);

std::size_t TreeBytes() {
  const char* mib = std::getenv("ORVEX_TRANSFER_MIB");
  return std::size_t(mib ? std::atol(mib) : 1024) << 20;
}

suite::ChildOptions Unbounded(std::vector<std::string> args = {}) {
  suite::ChildOptions options;
  options.args = std::move(args);
  options.timeout = kNoBound;
  return options;
}

bool CopyTree(const fs::path& from, const fs::path& to) {
  return suite::RunChild("/bin/cp", Unbounded({"-r", from.string(), to.string()})).exitCode == 0;
}

// Machine A here at full clock speed; machine B is the command_peer program on the same cable.
// C:\tree on A; C:\src on B holds the same tree for the downloads.
class TwoMachines : public bench::CommandPcs {
 public:
  TwoMachines() {
    MakeTree(hostA("tree"));
    if (!CopyTree(hostA("tree"), hostB("src"))) throw std::runtime_error("cannot copy the tree to B");
    Connect(PeerB::Program);
  }

 private:
  // One large file and a quarter of the bytes in small files in folders.
  static void MakeTree(const fs::path& tree) {
    const std::size_t small = TreeBytes() / 4 / (kFolders * kFilesPerFolder);
    bench::WritePatternFile(tree / "large.bin", TreeBytes() - small * kFolders * kFilesPerFolder);
    for (int f = 0; f < kFolders; ++f) {
      for (int i = 0; i < kFilesPerFolder; ++i)
        bench::WritePatternFile(tree / ("f" + std::to_string(f)) / ("s" + std::to_string(i) + ".dat"), small);
    }
  }
};

TwoMachines& Machines() {
  static TwoMachines machines;
  return machines;
}

using Engine = bench::OrvexEngine;

// Seconds per run of each benchmark, for the closing ratios.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

template <class Run>
void Measure(benchmark::State& state, const char* name, const fs::path& made, Run run) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
      state.SkipWithError("the copy fell short");
      break;  // no timing calls after an error
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    fs::remove_all(made);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * TreeBytes()));
  Seconds()[name] = total / double(state.iterations());
}

void BM_CpTree(benchmark::State& state) {
  auto& machines = Machines();
  Measure(state, "cp -r", machines.hostB("cp"), [&] { return CopyTree(machines.hostA("tree"), machines.hostB("cp")); });
}

void BM_EngineUpload(benchmark::State& state) {
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  WIN32_FIND_DATAA tree;
  const HANDLE found = FindFirstFileA("C:\\tree", &tree);
  if (found == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no tree to upload");
    return;
  }
  FindClose(found);
  Measure(state, "upload", machines.hostB("up"), [&] {
    fs::create_directories(machines.hostB("up"));
    Engine engine;
    if (!orvex::SendXferMultiFileRequest()) return false;
    engine.access.SendItemToRemote(orvex::kLocalSide, "C:\\tree", "tree", "C:\\up", tree);
    engine.access.SendEndOfList();
    return orvex::SendXferMultiFileComplete() && engine.Clean();
  });
}

void BM_EngineDownload(benchmark::State& state) {
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  Measure(state, "download", machines.hostA("down"), [&] {
    fs::create_directories(machines.hostA("down"));
    Engine engine;
    if (!orvex::SendReadMultiFileRequest()) return false;
    engine.access.ReceiveItemsFromRemote("C:\\src", "src", "C:\\down");
    engine.access.SendEndOfRequests();
    return orvex::SendReadMultiFileComplete() && engine.Clean();
  });
}

BENCHMARK(BM_CpTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::FailFastReporter reporter;
  const bool ok = bench::RunBenchmarks(reporter);
  benchmark::Shutdown();
  if (!ok) return 1;
  const double megabytes = double(TreeBytes()) / 1e6;
  const auto& seconds = Seconds();
  const auto cp = seconds.find("cp -r");
  for (const auto& [name, time] : seconds) {
    std::printf("%-9s %8.1f MB/s", name.c_str(), megabytes / time);
    if (cp != seconds.end() && name != cp->first) std::printf("   %.2f of cp -r", cp->second / time);
    std::printf("\n");
  }
  return 0;
}
